// The texts the checking workflow shows, as ANSI (GBK) byte strings; each line's comment gives the text.
#pragma once

#include "app/check_ui.h"

#include <array>
#include <string_view>

namespace ranq {

// Please Enter URL 请输入网址
inline constexpr std::string_view kTextEnterUrl = "Please Enter URL \xC7\xEB\xCA\xE4\xC8\xEB\xCD\xF8\xD6\xB7";
// Error 错误
inline constexpr std::string_view kTitleError = "Error \xB4\xED\xCE\xF3";
// Only Checking Selected Item 只扫描选中的项?
inline constexpr std::string_view kTextSelectedOnly =
    "Only Checking Selected Item \xD6\xBB\xC9\xA8\xC3\xE8\xD1\xA1\xD6\xD0\xB5\xC4\xCF\xEE?";
// Tips 提示
inline constexpr std::string_view kTitleTips = "Tips \xCC\xE1\xCA\xBE";
// Keep Checking 继续扫描?
inline constexpr std::string_view kTextKeepChecking = "Keep Checking \xBC\xCC\xD0\xF8\xC9\xA8\xC3\xE8?";
// Cannot start checking 无法开始扫描
inline constexpr std::string_view kTextCannotStart =
    "Cannot start checking \xCE\xDE\xB7\xA8\xBF\xAA\xCA\xBC\xC9\xA8\xC3\xE8";
// Address too long 网址太长 (the limit in bytes follows)
inline constexpr std::string_view kTextAddressTooLong = "Address too long \xCD\xF8\xD6\xB7\xCC\xAB\xB3\xA4";
// Address holds a line break 网址含有换行
inline constexpr std::string_view kTextAddressLineBreak =
    "Address holds a line break \xCD\xF8\xD6\xB7\xBA\xAC\xD3\xD0\xBB\xBB\xD0\xD0";
// 文本文件(*.txt)|*.txt|全部文件(*.*)|*.*||
inline constexpr std::string_view kFilterImport =
    "\xCE\xC4\xB1\xBE\xCE\xC4\xBC\xFE(*.txt)|*.txt|\xC8\xAB\xB2\xBF\xCE\xC4\xBC\xFE(*.*)|*.*||";
// Excel 表格文件(*.csv)|*.csv|全部文件(*.*)|*.*||
inline constexpr std::string_view kFilterExport =
    "Excel \xB1\xED\xB8\xF1\xCE\xC4\xBC\xFE(*.csv)|*.csv|\xC8\xAB\xB2\xBF\xCE\xC4\xBC\xFE(*.*)|*.*||";
// Remove All Selected Items 删除全部选中的项
inline constexpr std::string_view kMenuRemoveSelected =
    "Remove All Selected Items \xC9\xBE\xB3\xFD\xC8\xAB\xB2\xBF\xD1\xA1\xD6\xD0\xB5\xC4\xCF\xEE";
// Remove Selected Item 删除当前选中的项
inline constexpr std::string_view kMenuRemoveCurrent =
    "Remove Selected Item \xC9\xBE\xB3\xFD\xB5\xB1\xC7\xB0\xD1\xA1\xD6\xD0\xB5\xC4\xCF\xEE";
// Remove All 删除所有项
inline constexpr std::string_view kMenuRemoveAll = "Remove All \xC9\xBE\xB3\xFD\xCB\xF9\xD3\xD0\xCF\xEE";
// The twelve column headings, in column order.
inline constexpr std::array<std::string_view, kColumnCount> kColumnHeadings = {
    "Id \xD0\xF2\xBA\xC5",     // Id 序号
    "Url \xCD\xF8\xD6\xB7",    // Url 网址
    "Google \xC6\xC0\xBC\xB6", // Google 评级
    "Alexa \xC5\xC5\xC3\xFB",  // Alexa 排名
    "Google \xCA\xD5\xC2\xBC", // Google 收录
    "Google \xC1\xB4\xBD\xD3", // Google 链接
    "Google \xC4\xA3\xBA\xFD", // Google 模糊
    "Google \xBE\xAB\xC8\xB7", // Google 精确
    "Baidu \xCA\xD5\xC2\xBC",  // Baidu 收录
    "Baidu \xC1\xB4\xBD\xD3",  // Baidu 链接
    "Baidu \xC4\xA3\xBA\xFD",  // Baidu 模糊
    "Baidu \xBE\xAB\xC8\xB7",  // Baidu 精确
};

// The status line after an export that failed; the reason follows.
inline constexpr std::string_view kStatusExportFailed = "Export failed: ";

// The status line after an export: "Exported 3 rows to /home/me/RANQ.csv".
inline constexpr std::string_view kStatusExported = "Exported ";
inline constexpr std::string_view kStatusExportedTo = " to ";

// The status line while the result store is read, and after: "Loading the list: 20,000 rows",
// "Loaded 100,000 rows".
inline constexpr std::string_view kStatusLoading = "Loading the list: ";
inline constexpr std::string_view kStatusLoaded = "Loaded ";
// The status line while an import reads its file: "Importing: 20,000 addresses added".
inline constexpr std::string_view kStatusImporting = "Importing: ";

// "OK" in the status line at the end of a run.
inline constexpr std::string_view kStatusDone = "OK";

// The status text of each of the ten checks, in check order; "%s" stands for the address.
inline constexpr std::array<std::string_view, 10> kCheckStatusFormats = {
    "Checking %s Google PageRank ...", "Checking %s Alexa Traffic Rank ...",
    "Checking %s Google Site ...",     "Checking %s Google Link ...",
    "Checking %s Google Search ...",   "Checking %s Google Search ... ...",
    "Checking %s Baidu Site ...",      "Checking %s Baidu Link ...",
    "Checking %s Baidu Search ...",    "Checking %s Baidu Search ... ...",
};

} // namespace ranq
