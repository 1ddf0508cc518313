// The made-up answers of the simulated services and the figures they carry.
//
// Every figure is derived from a hash of the term or host asked about, so the same question always
// gets the same answer.
#pragma once

#include <string>
#include <string_view>

namespace ranq::sim {

// Figures as the check engine's queries return them.
[[nodiscard]] std::string PageRankFigure(std::string_view site);        // site: "http://host", 0..10
[[nodiscard]] std::string GoogleCountFigure(std::string_view term);     // "1,234,567"
[[nodiscard]] std::string BaiduCountFigure(std::string_view term);      // "1,234,567"
[[nodiscard]] std::string AlexaRankFigure(std::string_view host);       // "12345"
[[nodiscard]] std::string AlexaSearchRankFigure(std::string_view host); // "12,345"

// Whole answers.
[[nodiscard]] std::string ToolbarAnswer(std::string_view site); // "Rank_1:1:N\n"
[[nodiscard]] std::string GoogleResultsPage(std::string_view term);
[[nodiscard]] std::string BaiduResultsPage(std::string_view term); // GBK bytes
[[nodiscard]] std::string AlexaDataAnswer(std::string_view host);  // XML
[[nodiscard]] std::string AlexaSearchPage(std::string_view host);

// Refusals of automated queries (see service_refusals.h). None of them carries a figure.
// Google's "sorry" page: the unusual-traffic notice with a captcha form for the address asked.
[[nodiscard]] std::string GoogleSorryPage(std::string_view continueUrl);
// Baidu's security check ("百度安全验证"), UTF-8.
[[nodiscard]] std::string BaiduSecurityCheckPage();
// The Alexa site's robot check.
[[nodiscard]] std::string AlexaRobotCheckPage();
// A short page for status 403, 429 or 503.
[[nodiscard]] std::string RefusalStatusPage(int status);

} // namespace ranq::sim
