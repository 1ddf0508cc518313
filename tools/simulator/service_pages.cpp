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
    mix(std::string_view("\0", 1));
    mix(text);
    return h;
}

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

std::uint64_t AlexaRank(std::string_view host) {
    return Hash("alexa", host) % 5'000'000 + 1;
}

std::string Escaped(std::string_view text) {
    std::string out;
    HtmlEscape(text, out);
    return out;
}

} // namespace

std::string PageRankFigure(std::string_view site) {
    return std::to_string(Hash("pagerank", site) % 11);
}

std::string GoogleCountFigure(std::string_view term) {
    return WithThousands(Hash("google", term) % 900'000'000 + 1'000);
}

std::string BaiduCountFigure(std::string_view term) {
    return WithThousands(Hash("baidu", term) % 90'000'000 + 100);
}

std::string AlexaRankFigure(std::string_view host) {
    return std::to_string(AlexaRank(host));
}

std::string AlexaSearchRankFigure(std::string_view host) {
    return WithThousands(AlexaRank(host));
}

std::string ToolbarAnswer(std::string_view site) {
    return "Rank_1:1:" + PageRankFigure(site) + "\n";
}

std::string GoogleResultsPage(std::string_view term) {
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
    page.append(kBaiduRelatedPagesGbk);
    page.append("\xD4\xBC");
    page.append(BaiduCountFigure(term));
    page.append(kBaiduPiecesGbk);
    page.append("</p>\n<p>");
    page.append(Escaped(term));
    page.append("</p>\n</body></html>\n");
    return page;
}

std::string AlexaDataAnswer(std::string_view host) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ALEXA VER=\"0.9\" URL=\"" + Escaped(host) +
           "/\" HOME=\"0\" AID=\"=\">\n<SD TITLE=\"A\" FLAGS=\"\" HOST=\"" + Escaped(host) +
           "\">\n<POPULARITY URL=\"" + Escaped(host) + "/\" TEXT=\"" + AlexaRankFigure(host) +
           "\" SOURCE=\"panel\"/>\n</SD>\n</ALEXA>\n";
}

std::string AlexaSearchPage(std::string_view host) {
    return "<html><head><title>Simulated site info</title></head><body>\n<div class=\"site\">" +
           Escaped(host) + "</div>\n<div class=\"rank\">Alexa Traffic Rank: <a href=\"/siteinfo/" +
           Escaped(host) + "\">" + AlexaSearchRankFigure(host) + "</a></div>\n</body></html>\n";
}

} // namespace ranq::sim
