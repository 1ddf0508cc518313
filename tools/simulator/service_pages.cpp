/*
 * Builds the text of each simulated service's answers and refusal pages, and the figures those
 * answers carry. Every figure comes from a 64-bit hash of the term or host mixed with a
 * per-service salt, reduced into that figure's range. Counts and the search-page rank are then
 * grouped by thousands. Each page builder concatenates fixed markup with the figure and the
 * HTML-escaped term or host, so the same question always yields byte-identical pages.
 */
#include "tools/simulator/service_pages.h"

#include "checks/query_patterns.h"
#include "util/html_entities.h"

#include <cstdint>

namespace ranq::sim {

namespace {

// FNV-1a over a salt and the text: stable across runs and platforms.
std::uint64_t Hash(std::string_view salt, std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    const auto mix = [&h](std::string_view bytes) {
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ULL;
        }
    };
    mix(salt);
    // A NUL byte separates salt from text, so ("ab", "c") and ("a", "bc") hash differently.
    mix(std::string_view("\0", 1));
    mix(text);
    return h;
}

// Puts a comma before each digit whose count of remaining digits is a multiple of three. For
// 1234567 (7 digits), commas go before index 1 (6 left) and index 4 (3 left), giving "1,234,567";
// 123 gets none and 1000 gives "1,000".
std::string WithThousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

// Ranks fall in 1..5,000,000; the +1 keeps 0 out. Both Alexa figures share this one value, so a
// host shows e.g. 12345 in the data answer and "12,345" on the search page.
std::uint64_t AlexaRank(std::string_view host) {
    return Hash("alexa", host) % 5'000'000 + 1;
}

// Returns a fresh string so callers can concatenate the escaped term inline.
std::string Escaped(std::string_view text) {
    std::string out;
    HtmlEscape(text, out);
    return out;
}

} // namespace

// The modulo gives 0..10. The salt differs from every other figure's, so the same text gets
// unrelated numbers from each service.
std::string PageRankFigure(std::string_view site) {
    return std::to_string(Hash("pagerank", site) % 11);
}

std::string GoogleCountFigure(std::string_view term) {
    // Range 1,000..900,000,999, always at least four digits, so it always carries a comma.
    return WithThousands(Hash("google", term) % 900'000'000 + 1'000);
}

std::string BaiduCountFigure(std::string_view term) {
    // Range 100..90,000,099, formatted the same way as the Google count.
    return WithThousands(Hash("baidu", term) % 90'000'000 + 100);
}

std::string AlexaRankFigure(std::string_view host) {
    return std::to_string(AlexaRank(host));
}

std::string AlexaSearchRankFigure(std::string_view host) {
    return WithThousands(AlexaRank(host));
}

std::string ToolbarAnswer(std::string_view site) {
    // The figure follows the last colon and ends with a newline, e.g. "Rank_1:1:7\n".
    return "Rank_1:1:" + PageRankFigure(site) + "\n";
}

std::string GoogleResultsPage(std::string_view term) {
    // The count sits between the "of about <b>" and "</b> for" markers; the echoed term is escaped
    // so a term holding markup cannot break the page.
    return "<!DOCTYPE html>\n<html><head><title>Simulated web search</title></head>\n<body>\n"
           "<div id=\"stats\">Results <b>1</b> - <b>10</b> of about <b>" +
           GoogleCountFigure(term) + "</b> for <b>" + Escaped(term) +
           "</b>. (<b>0.12</b> seconds)</div>\n"
           "<ol><li><a href=\"http://example.invalid/\">A made-up result</a></li></ol>\n</body></html>\n";
}

std::string BaiduResultsPage(std::string_view term) {
    // GBK: "百度一下" as the title, then "相关网页约N篇" ("about N related pages").
    std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                       "<title>\xB0\xD9\xB6\xC8\xD2\xBB\xCF\xC2</title></head>\n<body>\n<p class=\"nums\">";
    // The count is wrapped in GBK markers around the figure; the figure itself is plain ASCII
    // digits and commas, which GBK leaves unchanged.
    page.append(kBaiduRelatedPagesGbk);
    page.append("\xD4\xBC");
    page.append(BaiduCountFigure(term));
    page.append(kBaiduPiecesGbk);
    page.append("</p>\n<p>");
    // Only the term is escaped; the surrounding bytes are already GBK.
    page.append(Escaped(term));
    page.append("</p>\n</body></html>\n");
    return page;
}

std::string AlexaDataAnswer(std::string_view host) {
    // The host is escaped in each of its three attributes, and the rank is the POPULARITY
    // element's TEXT attribute.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ALEXA VER=\"0.9\" URL=\"" + Escaped(host) +
           "/\" HOME=\"0\" AID=\"=\">\n<SD TITLE=\"A\" FLAGS=\"\" HOST=\"" + Escaped(host) +
           "\">\n<POPULARITY URL=\"" + Escaped(host) + "/\" TEXT=\"" + AlexaRankFigure(host) +
           "\" SOURCE=\"panel\"/>\n</SD>\n</ALEXA>\n";
}

std::string AlexaSearchPage(std::string_view host) {
    // The grouped rank is the link text inside the "rank" div.
    return "<html><head><title>Simulated site info</title></head><body>\n<div class=\"site\">" +
           Escaped(host) + "</div>\n<div class=\"rank\">Alexa Traffic Rank: <a href=\"/siteinfo/" +
           Escaped(host) + "\">" + AlexaSearchRankFigure(host) + "</a></div>\n</body></html>\n";
}

std::string GoogleSorryPage(std::string_view continueUrl) {
    // Escaped once and reused in the title, the hidden "continue" field and the notice text.
    const std::string url = Escaped(continueUrl);
    return "<html>\n<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
           "<meta name=\"viewport\" content=\"initial-scale=1\"><title>" +
           url +
           "</title></head>\n"
           "<body style=\"font-family: arial, sans-serif; background-color: #fff; color: #000; "
           "padding:20px; font-size:18px;\">\n<div style=\"max-width:400px;\">\n<hr noshade size=\"1\"><br>\n"
           "<form id=\"captcha-form\" action=\"index\" method=\"post\">\n"
           "<div id=\"recaptcha\" class=\"g-recaptcha\" data-sitekey=\"simulated\"></div>\n"
           "<input type=\"hidden\" name=\"q\" value=\"simulated\">"
           "<input type=\"hidden\" name=\"continue\" value=\"" +
           url +
           "\">\n</form>\n<hr noshade size=\"1\">\n<div style=\"font-size:13px;\">\n"
           "<b>About this page</b><br><br>\n"
           "Our systems have detected unusual traffic from your computer network.  This page checks to see "
           "if it&#39;s really you sending the requests, and not a robot.<br><br>\n"
           "IP address: 127.0.0.1<br>URL: " +
           url + "<br>\n</div>\n</div>\n</body>\n</html>\n";
}

std::string BaiduSecurityCheckPage() {
    // UTF-8: the title "百度安全验证" (security check), the notice "网络不给力，请稍后重试" (the network
    // is weak, try again later), the buttons "返回首页" (back to the home page) and "问题反馈" (feedback).
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>\xE7\x99\xBE\xE5\xBA\xA6\xE5\xAE\x89\xE5\x85\xA8\xE9\xAA\x8C\xE8\xAF\x81</title>\n"
           "<meta name=\"viewport\" content=\"width=device-width,minimum-scale=1.0,maximum-scale=1.0,"
           "user-scalable=no\">\n</head>\n<body>\n"
           "<div class=\"timeout hide-callback\"><div class=\"timeout-img\"></div>"
           "<div class=\"timeout-title\">\xE7\xBD\x91\xE7\xBB\x9C\xE4\xB8\x8D\xE7\xBB\x99\xE5\x8A\x9B\xEF\xBC"
           "\x8C\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95</div>"
           "<button type=\"button\" class=\"timeout-button\">\xE8\xBF\x94\xE5\x9B\x9E\xE9\xA6\x96\xE9\xA1\xB5"
           "</button></div>\n"
           "<div class=\"timeout-feedback hide-callback\"><div class=\"timeout-feedback-icon\"></div>"
           "<p class=\"timeout-feedback-title\">\xE9\x97\xAE\xE9\xA2\x98\xE5\x8F\x8D\xE9\xA6\x88</p></div>\n"
           "<script src=\"/static/machine/js/api/mkd.js\"></script>\n</body>\n</html>\n";
}

std::string AlexaRobotCheckPage() {
    return "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>Robot "
           "Check</title></head>\n<body>\n"
           "<h4>Enter the characters you see below</h4>\n"
           "<p>Sorry, we just need to make sure you're not a robot. For best results, please make sure your "
           "browser is accepting cookies.</p>\n"
           "<form method=\"get\" action=\"/errors/validateCaptcha\">\n<img src=\"/captcha/simulated.jpg\">\n"
           "<input id=\"captchacharacters\" name=\"field-keywords\" type=\"text\">\n"
           "<button type=\"submit\">Try different image</button>\n</form>\n</body>\n</html>\n";
}

// 403, 429 and 503 get their usual reason phrases; any other status falls back to "N Refused",
// e.g. "418 Refused".
std::string RefusalStatusPage(int status) {
    const std::string title = status == 403   ? "403 Forbidden"
                              : status == 429 ? "429 Too Many Requests"
                              : status == 503 ? "503 Service Unavailable"
                                              : std::to_string(status) + " Refused";
    return "<html><head><title>" + title + "</title></head>\n<body>\n<h1>" + title +
           "</h1>\n<p>We're sorry, but your computer or network may be sending automated queries. To protect "
           "our users, we can't process your request right now.</p>\n</body></html>\n";
}

} // namespace ranq::sim
