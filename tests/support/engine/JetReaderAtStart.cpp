// Compiled into every executable that links the engine's test support (an interface source), so
// that it runs there without being called: a test runs from a folder of its own, and the reader of
// the older format sits in the program's folder.
#include "BaseSupport.h"

#include "engine/jet/JetConvert.h"

#include <QCoreApplication>

namespace {

void useBuiltJetReader()
{
    Engine::setJetReaderPath(TestSupport::binDir() + QStringLiteral("/halvoren-jetread"));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltJetReader)
