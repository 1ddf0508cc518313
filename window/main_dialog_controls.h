// The controls of the main window: identifier, object name, kind, text and place in dialog units, in tab
// order, and the anchors each one is registered with. The window builds itself from these tables and the
// tests check it against them.
#pragma once

#include "app/check_ui.h"
#include "ui/layout_geometry.h"

#include <array>

namespace ranq {

enum class ControlKind { Edit, DefaultButton, Button, List, Label, Progress, Link, Status };

struct ControlEntry {
    int id;
    const char* objectName;
    ControlKind kind;
    const char* text; // UTF-8
    int x, y, width, height;
};

inline constexpr int kIdAddressLabel = 1000;

// The window's size in dialog units.
inline constexpr int kDialogWidthDu = 320;
inline constexpr int kDialogHeightDu = 200;
// The dialog font's size in points.
inline constexpr int kDialogFontPoints = 9;

inline constexpr std::array<ControlEntry, 13> kMainDialogControls{{
    {kIdAddress, "urlEdit", ControlKind::Edit, "", 23, 4, 257, 14},
    {kIdAddScan, "addScanButton", ControlKind::DefaultButton, "添加扫描", 283, 4, 34, 14},
    {kIdImport, "importListButton", ControlKind::Button, "导入列表", 94, 26, 34, 14},
    {kIdExport, "exportResultsButton", ControlKind::Button, "导出结果", 132, 26, 34, 14},
    {kIdRescan, "rescanButton", ControlKind::Button, "重新扫描", 170, 26, 34, 14},
    {kIdClear, "clearResultsButton", ControlKind::Button, "清除结果", 208, 26, 34, 14},
    {kIdStopScan, "stopScanButton", ControlKind::Button, "停止扫描", 245, 26, 34, 14},
    {kIdExit, "exitButton", ControlKind::Button, "退出", 283, 26, 34, 14},
    {kIdResultList, "resultList", ControlKind::List, "", 0, 46, 320, 136},
    {kIdAddressLabel, "urlLabel", ControlKind::Label, "网址", 4, 7, 15, 8},
    {kIdProgress, "progressBar", ControlKind::Progress, "", 4, 26, 86, 14},
    {kIdLinkLabel, "linkLabel", ControlKind::Link, "Powered By RANQ", 231, 187, 85, 8},
    {kIdStatus, "statusLine", ControlKind::Status, "", 4, 185, 226, 12},
}};

struct AnchorSpec {
    int id;
    Anchor topLeft;
    Anchor bottomRight;
};

// In registration order. The address label and the progress bar are not registered: they stay put.
inline constexpr std::array<AnchorSpec, 11> kMainDialogAnchors{{
    {kIdAddress, AnchorTopLeft, AnchorTopRight},
    {kIdAddScan, AnchorTopRight, AnchorNone},
    {kIdStopScan, AnchorTopRight, AnchorNone},
    {kIdExit, AnchorTopRight, AnchorNone},
    {kIdClear, AnchorTopRight, AnchorNone},
    {kIdRescan, AnchorTopRight, AnchorNone},
    {kIdExport, AnchorTopRight, AnchorNone},
    {kIdImport, AnchorTopRight, AnchorNone},
    {kIdResultList, AnchorTopLeft, AnchorBottomRight},
    {kIdLinkLabel, AnchorBottomRight, AnchorNone},
    {kIdStatus, AnchorBottomLeft, AnchorBottomRight},
}};

// The About entry's command, as the window's own menu carries it.
inline constexpr int kCmdAbout = 0x10;
// The window menu's entry that updates the figure sources' rank lists.
inline constexpr int kCmdUpdateLists = 0x20;
inline constexpr const char* kUpdateListsMenuText = "Update rank lists 更新排名列表";

} // namespace ranq
