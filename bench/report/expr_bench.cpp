// Expression evaluation per record: a prepared queue run over a table, against the same
// computation written in C++ over the same fields (the floor: reading the fields). At the end
// it prints each figure beside that reference and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/collector.h"
#include "report/data/dataset.h"
#include "report/expr/expr.h"

using namespace strandel::report;

namespace {

// Every benchmark scales its item count by this, so the reported rates are per record.
constexpr int kRows = 1000;

// Amount is i % 37 and Price is 0.25 * (i % 11). For i = 20 that gives Amount 20 and Price 2.25,
// so the expression yields 45. Rows with Amount 0 to 10 take the 0 branch.
struct Table {
    PgxMemoryDataSet ds{"T"};
    Table()
    {
        ds.AddField({"Amount", PgxFieldKind::Integer});
        ds.AddField({"Price", PgxFieldKind::Float});
        for (int i = 0; i < kRows; ++i)
            ds.AppendRecord({i % 37, 0.25 * (i % 11)});
        // The dataset is opened only after its fields and records are all in place.
        ds.Open();
    }
};

const char *kExpression = "IF(Amount > 10, Amount * Price, 0)";

void BM_ExprValuePerRecord(benchmark::State &state)
{
    Table t;
    TPgxEvaluator ev;
    ev.Datasets = {&t.ds};
    // Prepared once, outside the loop, so only per-record evaluation is timed.
    ev.Prepare(kExpression);
    for (auto _ : state)
        for (t.ds.First(); !t.ds.Eof(); t.ds.Next())
            benchmark::DoNotOptimize(ev.Value().DoubleResult);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ExprValuePerRecord);

void BM_ExprAggregatePerRecord(benchmark::State &state)
{
    Table t;
    TPgxEvaluator ev;
    ev.Datasets = {&t.ds};
    ev.Prepare("SUM(Amount * Price) + COUNT");
    for (auto _ : state) {
        // Cleared on each pass so the sums and counts do not carry over between iterations.
        ev.Reset();
        for (t.ds.First(); !t.ds.Eof(); t.ds.Next())
            ev.DoAggregate();
        benchmark::DoNotOptimize(ev.Value().DoubleResult);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ExprAggregatePerRecord);

// Reference: the same expression in C++, reading the fields the same way.
void BM_NativePerRecord(benchmark::State &state)
{
    Table t;
    // Looked up once, just as Prepare is done once for the evaluator.
    const PgxField *amount = t.ds.FindField("Amount");
    const PgxField *price = t.ds.FindField("Price");
    for (auto _ : state)
        for (t.ds.First(); !t.ds.Eof(); t.ds.Next()) {
            const int32_t a = amount->AsInteger().value_or(0);
            benchmark::DoNotOptimize(a > 10 ? a * price->AsFloat() : 0.0);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_NativePerRecord);

void BM_ExprPrepare(benchmark::State &state)
{
    Table t;
    TPgxEvaluator ev;
    ev.Datasets = {&t.ds};
    for (auto _ : state)
        ev.Prepare(kExpression);
}
BENCHMARK(BM_ExprPrepare);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Collects items_per_second for each benchmark by name.
    CounterCollector collector("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto ns = [&](const char *name) {
        const double rate = collector.values[name];
        // Converts a rate to nanoseconds per record; for example, 2e8 records per second gives 5
        // ns. A rate of zero yields 0, and that row is then skipped.
        return rate > 0 ? 1e9 / rate : 0.0;
    };
    const double native = ns("BM_NativePerRecord");
    std::printf("\nper record over %d records      ours ns   C++ ns   ours/C++\n", kRows);
    // A ratio above 1 means slower than the C++ reference.
    for (const char *name : {"BM_ExprValuePerRecord", "BM_ExprAggregatePerRecord"})
        if (ns(name) > 0 && native > 0)
            std::printf("%-28s %9.1f %8.1f %10.3g\n", name, ns(name), native, ns(name) / native);
    benchmark::Shutdown();
    return 0;
}
