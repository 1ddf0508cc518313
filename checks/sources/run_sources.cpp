/*
 * Builds the enabled figure sources and asks them row by row for a run. RunSources lays out one
 * column per figure of each source and keeps, per source, a map of answers fetched ahead. In Ask
 * it takes an answer from that map, or asks the source about one address, or sends a batch. A
 * batch holds the current address and the next ones that Ahead supplies, and the extra answers are
 * kept for their later rows.
 */
#include "checks/sources/run_sources.h"

#include "checks/sources/list_source.h"
#include "checks/sources/open_pagerank.h"

namespace ranq {

std::vector<std::unique_ptr<FigureSource>> MakeSources(const SourceSettings& settings) {
    std::vector<std::unique_ptr<FigureSource>> sources;
    // This walks the catalogue rather than settings.enabled, so sources come out in catalogue
    // order whatever order the settings list them in.
    for (const SourceInfo& info : AllSources()) {
        if (std::ranges::find(settings.enabled, info.id) == settings.enabled.end()) {
            continue;
        }
        if (info.kind == SourceKind::List) {
            sources.push_back(std::make_unique<ListSource>(info.id, settings.cacheDirectory));
        } else {
            OpenPageRankOptions options;
            options.endpoint = settings.openPageRankEndpoint;
            options.key = settings.openPageRankKey;
            options.timeout = settings.timeout;
            options.abort = settings.abort;
            sources.push_back(std::make_unique<OpenPageRankSource>(std::move(options)));
        }
    }
    return sources;
}

RunSources::RunSources(std::vector<std::unique_ptr<FigureSource>> sources)
    : sources_(std::move(sources)), kept_(sources_.size()) {
    for (const auto& source : sources_) {
        firstColumns_.push_back(columns_.size());
        for (std::size_t figure = 0; figure < source->Info().columns.size(); ++figure) {
            columns_.push_back({source->Info().id, static_cast<int>(figure)});
        }
    }
}

SourceFigures RunSources::Ask(std::size_t index, const std::string& address, const Ahead& ahead) {
    FigureSource& source = *sources_[index];
    auto& kept = kept_[index];
    SourceFigures figures;
    if (const auto found = kept.find(address); found != kept.end()) {
        // The answer is taken out and erased, so the same address asked again later goes back to
        // the source.
        figures = std::move(found->second);
        kept.erase(found);
    } else if (source.BatchSize() <= 1 || source.Info().kind == SourceKind::List || !ahead) {
        // A list answers from disk in microseconds: nothing is gained by asking ahead.
        figures = std::move(source.Ask(std::span(&address, 1)).front());
    } else {
        std::vector<std::string> batch{address};
        // With a batch size of 100, up to 99 following addresses are offered; the current address,
        // addresses already kept and repeats are skipped.
        for (std::string& next : ahead(source.BatchSize() - 1)) {
            if (batch.size() >= source.BatchSize()) {
                break;
            }
            if (next != address && !kept.contains(next) && std::ranges::find(batch, next) == batch.end()) {
                batch.push_back(std::move(next));
            }
        }
        std::vector<SourceFigures> answered = source.Ask(batch);
        figures = std::move(answered.front());
        for (std::size_t i = 1; i < batch.size(); ++i) {
            kept.emplace(std::move(batch[i]), std::move(answered[i]));
        }
    }
    // This brings the count to the source's column count, so the concatenation in Row lines up
    // with Columns().
    figures.resize(source.Info().columns.size());
    return figures;
}

std::vector<QueryResult> RunSources::Row(const std::string& address, const Ahead& ahead) {
    std::vector<QueryResult> row;
    row.reserve(columns_.size());
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        SourceFigures figures = Ask(s, address, ahead);
        std::move(figures.begin(), figures.end(), std::back_inserter(row));
    }
    return row;
}

RunSources::Ahead RunSources::AheadOf(std::span<const std::string> next) {
    return [next](std::size_t count) {
        const auto end = next.begin() + static_cast<std::ptrdiff_t>(std::min(count, next.size()));
        return std::vector<std::string>(next.begin(), end);
    };
}

} // namespace ranq
