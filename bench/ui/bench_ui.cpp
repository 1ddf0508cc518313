// Repositioning a window of 200 anchored controls against setting the same 200 geometries
// directly: the layout's own work (margins, flags, repaint rules, the batch) must stay small.
#include "bench/support/bench_report.h"
#include "ui/resizable_layout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace ranq;

constexpr int kControls = 200;
constexpr LayoutRect kSmall{0, 0, 800, 600};
constexpr LayoutRect kLarge{0, 0, 1000, 750};

// A window whose layout area alternates between two sizes without resizing the window itself,
// so that both variants below pay for exactly the control moves.
class BenchHost : public QWidget, public CResizableLayout {
public:
    BenchHost() {
        setGeometry(0, 0, kSmall.right, kSmall.bottom);
        const Anchor anchors[][2] = {{AnchorTopLeft, AnchorTopRight},
                                     {AnchorTopLeft, AnchorBottomRight},
                                     {AnchorTopRight, AnchorNone},
                                     {AnchorMiddleCenter, AnchorNone},
                                     {AnchorBottomLeft, AnchorBottomRight}};
        for (int i = 0; i < kControls; ++i) {
            QWidget* w = nullptr;
            switch (i % 3) {
            case 0:
                w = new QPushButton(QStringLiteral("Button"), this);
                break;
            case 1:
                w = new QLineEdit(this);
                break;
            default:
                w = new QLabel(QStringLiteral("Label text"), this);
                break;
            }
            w->setGeometry((i % 10) * 70 + 5, (i / 10) * 25 + 5, 60, 20);
            const auto& a = anchors[i % 5];
            AnchorControl(w, a[0], a[1]);
            widgets.push_back(w);
        }
    }

    void Toggle() { large_ = !large_; }
    [[nodiscard]] LayoutRect Area() const { return large_ ? kLarge : kSmall; }

    std::vector<QWidget*> widgets;

protected:
    QWidget* GetLayoutWindow() override { return this; }
    void GetLayoutArea(LayoutRect& area) override { area = Area(); }

private:
    bool large_ = false;
};

struct Fixture {
    BenchHost host;
    std::vector<QRect> small;
    std::vector<QRect> large;

    Fixture() {
        host.show();
        for (const auto& entry : host.AnchoredEntries()) {
            const EntryGeometry g{entry.topLeftAnchor, entry.topLeftMargin, entry.bottomRightAnchor,
                                  entry.bottomRightMargin};
            const LayoutRect s = PlaceEntry(g, kSmall);
            const LayoutRect l = PlaceEntry(g, kLarge);
            small.emplace_back(s.left, s.top, s.Width(), s.Height());
            large.emplace_back(l.left, l.top, l.Width(), l.Height());
        }
    }

    void Ours() {
        host.Toggle();
        host.RepositionControls();
    }

    void Direct(bool toLarge) {
        const std::vector<QRect>& rects = toLarge ? large : small;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            host.widgets[i]->setGeometry(rects[i]);
        }
    }
};

Fixture* g_fixture = nullptr;

void BM_RepositionAnchored(benchmark::State& state) {
    for (auto _ : state) {
        g_fixture->Ours();
    }
}
BENCHMARK(BM_RepositionAnchored);

void BM_SetGeometryDirect(benchmark::State& state) {
    bool toLarge = false;
    for (auto _ : state) {
        toLarge = !toLarge;
        g_fixture->Direct(toLarge);
    }
}
BENCHMARK(BM_SetGeometryDirect);

// CPU time of this thread: the machine is shared, so wall time would also count other processes.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename F> double TimeRound(F&& f, int perRound) {
    const double start = ThreadSeconds();
    for (int i = 0; i < perRound; ++i) {
        f();
    }
    return ThreadSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Fixture fixture;
    g_fixture = &fixture;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both variants alternate between the same two sizes, so every call moves every control.
    fixture.Direct(false);
    while (fixture.host.Area().right != kLarge.right) {
        fixture.host.Toggle();
    }
    fixture.host.Toggle(); // the next Ours() goes to the large area, in step with Direct
    bool toLarge = false;
    const auto direct = [&] {
        toLarge = !toLarge;
        fixture.Direct(toLarge);
    };
    const auto ours = [&] { fixture.Ours(); };
    // Interleaved rounds, best of each, so that a busy moment hurts both sides alike.
    double bestDirect = 1e30;
    double bestOurs = 1e30;
    for (int round = 0; round < 15; ++round) {
        bestDirect = std::min(bestDirect, TimeRound(direct, 100));
        bestOurs = std::min(bestOurs, TimeRound(ours, 100));
    }
    ranq::bench::ReportRatio("reposition 200 anchored controls / direct setGeometry", bestOurs / bestDirect,
                             ranq::bench::Goal::AtMost, 1.5);
    g_fixture = nullptr;
    return ranq::bench::FinishReport();
}
