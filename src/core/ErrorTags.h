#pragma once

// The tags failures are reported under, "Module - Procedure()": the error box and the error log
// name the procedure by them, so each is written here once and used by its name.
namespace VelError::Tags {

namespace Globals {
inline constexpr char Main[] = "Globals - Main()";
inline constexpr char SetDbase[] = "Globals - SetDbase()";
inline constexpr char CreateAppDbase[] = "Globals - CreateAppDbase()";
inline constexpr char bValidDbase[] = "Globals - bValidDbase()";
inline constexpr char sampleDbase[] = "Globals - sampleDbase()";
// Kept on purpose as the program has always shown it: no parentheses, and the window's name.
inline constexpr char GetDefaultDb[] = "MdiMain - GetDefaultDb";
// Kept on purpose as the program has always shown it: no blank before the hyphen.
inline constexpr char SetTitle[] = "Globals- SetTitle()";
} // namespace Globals

namespace VelDbase {
inline constexpr char sSelectDbase[] = "VelDbase - sSelectDbase()";
inline constexpr char CompactDbase[] = "VelDbase - CompactDbase()";
inline constexpr char RepairDbase[] = "VelDbase - RepairDbase()";
} // namespace VelDbase

namespace VelStrng {
inline constexpr char sNullTrim[] = "VelStrng - sNullTrim()";
inline constexpr char ArrayToString[] = "VelStrng - ArrayToString()";
inline constexpr char StringToArray[] = "VelStrng - StringToArray()";
inline constexpr char SearchReplace[] = "VelStrng - SearchReplace()";
} // namespace VelStrng

namespace VelForm {
inline constexpr char CloseAllChildren[] = "VelForm - CloseAllChildren()";
} // namespace VelForm

namespace fDbEdit {
inline constexpr char Form_Load[] = "fDbEdit - Form_Load()";
inline constexpr char txtSearch_Change[] = "fDbEdit - txtSearch_Change()";
inline constexpr char dtaList_Refresh[] = "fDbEdit - dtaList_Refresh()";
inline constexpr char DBGList_Fetch[] = "fDbEdit - DBGList_Fetch()";
inline constexpr char DBGList_Delete[] = "fDbEdit - DBGList_Delete()";
inline constexpr char DBGList_Paste[] = "fDbEdit - DBGList_Paste()";
inline constexpr char DBGList_Undo[] = "fDbEdit - DBGList_Undo()";
inline constexpr char DBGList_Redo[] = "fDbEdit - DBGList_Redo()";
inline constexpr char DBGList_Export[] = "fDbEdit - DBGList_Export()";
inline constexpr char DBGList_Import[] = "fDbEdit - DBGList_Import()";
} // namespace fDbEdit

namespace fOpenTable {
inline constexpr char Form_Load[] = "fOpenTable - Form_Load()";
inline constexpr char cmdNewFromFile_Click[] = "fOpenTable - cmdNewFromFile_Click()";
} // namespace fOpenTable

namespace fServerTables {
inline constexpr char Form_Load[] = "fServerTables - Form_Load()";
inline constexpr char cmdAdd_Click[] = "fServerTables - cmdAdd_Click()";
inline constexpr char cmdRemove_Click[] = "fServerTables - cmdRemove_Click()";
inline constexpr char cmdTest_Click[] = "fServerTables - cmdTest_Click()";
inline constexpr char cmdMove_Click[] = "fServerTables - cmdMove_Click()";
inline constexpr char cmdTrigger_Click[] = "fServerTables - cmdTrigger_Click()";
} // namespace fServerTables

} // namespace VelError::Tags
