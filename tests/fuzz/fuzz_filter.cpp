// Arbitrary filter text against a small fixed table: it either filters or throws FilterError.

#include "mixorder/core/clientdataset.h"
#include "mixorder/core/filterexpression.h"
#include "tests/mixorder/vectorcursor.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Runs each input as a filter over one shared dataset, built on the first call and reused after
// that, so the filter text set by one input is still in the dataset when the next begins.
mixorder::ClientDataSet& table()
{
    // Held by a pointer that is never deleted, so no destructor runs at exit.
    static mixorder::ClientDataSet* data = [] {
        auto* created = new mixorder::ClientDataSet;
        created->setIndexFieldNames("HFCNO;HFINV;HFLC;HFDATE");
        mixorder::fixtures::VectorCursor cursor(mixorder::fixtures::orderColumns(), mixorder::fixtures::sampleOrders());
        created->open(cursor);
        created->insertRecord({std::int64_t{1}}); // a record of NULLs but for the invoice
        return created;
    }();
    return *data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    mixorder::ClientDataSet& data = table();
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    try {
        data.setFilter(text);
        data.setFiltered(true);
        // Only the evaluation matters here, so the text of column 0 is thrown away.
        for (int row = 0; row < data.visibleCount(); ++row) {
            static_cast<void>(data.displayText(row, 0));
        }
        data.last();
        data.setFiltered(false);
    } catch (const mixorder::FilterError&) {
    }
    return 0;
}
