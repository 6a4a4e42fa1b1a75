/*
 * Asks how a text file should be imported while showing its first rows. A first read supplies the
 * delimiter the dialog starts with, a callback reads again for each one tried, and the answer
 * pairs the choice with a matching preview.
 */
#include "listsearch/ImportQuestion.h"

#include "base/Error.h"

namespace ListSearch {

namespace {

constexpr int previewRows = 20;

} // namespace

std::optional<ImportAnswer> askImport(const QString& file, Platform::ImportRequest request)
{
    ImportAnswer answer;
    // Outside any try, so an unreadable file raises before the dialog appears.
    answer.preview = CsvFile::preview(file, previewRows);
    request.delimiter = answer.preview.delimiter;
    // Holds file and answer by reference, so it must not be called after askImport returns.
    request.preview = [&file, &answer](char delimiter) {
        Platform::ImportPreview shown;
        try {
            answer.preview = CsvFile::preview(file, previewRows, delimiter);
        } catch (const VelError::Error& e) {
            // Read with this delimiter the start is malformed: the dialog says why.
            answer.preview = CsvFile::Preview();
            // Keeps the delimiter tried, which the comparison after the dialog relies on.
            answer.preview.delimiter = delimiter;
            shown.problem = e.description();
            return shown;
        }
        shown.header = answer.preview.header;
        shown.rows = answer.preview.rows;
        shown.kinds = answer.preview.kinds;
        return shown;
    };
    const std::optional<Platform::ImportChoice> choice = Platform::services().importDialog(request);
    if (!choice) {
        return std::nullopt;
    }
    answer.choice = *choice;
    // The last preview may be for another delimiter than the one accepted.
    if (answer.preview.delimiter != choice->delimiter) {
        answer.preview = CsvFile::preview(file, previewRows, choice->delimiter);
    }
    return answer;
}

} // namespace ListSearch
