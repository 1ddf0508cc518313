// The extraction patterns of the queries. "\\\\" in these literals is the two-backslash separator.
#pragma once

#include <string_view>

namespace ranq {

// "Results", "of", "<b>" ... "</b>" of a Google results page.
inline constexpr std::string_view kGoogleCountPattern = "#{pos=Results\\\\of\\\\<b>@|@</b>}#";

// "相关网页" ... "篇" of a Baidu results page, as GBK bytes whatever this file's encoding.
inline constexpr std::string_view kBaiduCountPattern = "#{pos=\xCF\xE0\xB9\xD8\xCD\xF8\xD2\xB3@|@\xC6\xAA}#";

// The quoted TEXT attribute after "POPULARITY URL" of the Alexa data answer. The name "pos" is
// needed here: only the first '=' ends the name, so "TEXT=" stays part of the begin marker.
inline constexpr std::string_view kAlexaDataPattern = "#{pos=POPULARITY URL\\\\TEXT=\"@|@\"}#";

// The first link text after "Alexa Traffic Rank" on the Alexa search page.
inline constexpr std::string_view kAlexaSearchPattern = "#{pos=Alexa Traffic Rank\\\\<a\\\\>@|@</a>}#";

// The GBK pieces of the Baidu pattern, for pages made by tests and the simulator.
inline constexpr std::string_view kBaiduRelatedPagesGbk = "\xCF\xE0\xB9\xD8\xCD\xF8\xD2\xB3";
inline constexpr std::string_view kBaiduPiecesGbk = "\xC6\xAA";

} // namespace ranq
