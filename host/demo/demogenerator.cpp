/*
 * Builds the demo host: a folder with one SQLite file per library, filled with made-up feed
 * orders. createDemoHost checks the options, then calls writeLibrary for each plan from
 * planLibraries; that creates the tables, lets a LibraryWriter fill them and adds the indexes. The
 * files grow in a staging folder next to the target, which takes the target's name only when they
 * are complete. Choices come from a seeded generator or from the order's number, so equal options
 * give equal rows, and adding or moving a random draw changes the rows after it.
 */
#include "host/demo/demogenerator.h"

#include "host/demo/demodialect.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace host {

namespace {

// splitmix64: the same numbers on every platform and library, unlike the standard distributions.
class DemoRandom final
{
public:
    explicit DemoRandom(std::uint64_t seed) : m_state(seed) {}

    // Steps the state by a fixed number and scrambles a copy of it. Unsigned arithmetic wraps at
    // 64 bits, so any seed works, zero included.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Gives 0 to bound - 1 as a remainder, so bound must be above zero.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    bool percent(int chance) { return below(100) < chance; }

    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

private:
    std::uint64_t m_state;
};

// A prepared INSERT used again for each row: chained bind calls fill the parameters from left to
// right, then run() writes the row and starts over at the first. Each row must bind every
// parameter, since a reset keeps the old value in one that is not bound again. The object has to
// be destroyed before its connection closes.
class Statement final
{
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK) {
            throw DemoHostError(std::string("Cannot prepare the demo data: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(std::int64_t value)
    {
        sqlite3_bind_int64(m_statement, ++m_column, value);
        return *this;
    }
    // Without this overload an int would fit the 64-bit and the double version equally well, and
    // the call would not compile.
    Statement& bind(int value) { return bind(std::int64_t{value}); }
    Statement& bind(double value)
    {
        sqlite3_bind_double(m_statement, ++m_column, value);
        return *this;
    }
    // The text must live until run() returns.
    Statement& bind(std::string_view value)
    {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. A "" has a
        // non-null pointer, so it is stored as an empty string and not as NULL.
        sqlite3_bind_text(m_statement, ++m_column, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& bind(const char* value) { return bind(std::string_view(value)); }

    void run()
    {
        if (sqlite3_step(m_statement) != SQLITE_DONE) {
            throw DemoHostError(std::string("Cannot write the demo data: ") + sqlite3_errmsg(m_db));
        }
        // SQLite refuses new values for a statement that has been stepped and not reset, so this
        // must happen before the next row is bound.
        sqlite3_reset(m_statement);
        m_column = 0;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_column = 0;
};

// The statement names no columns, so values must be bound in the order in which the table declares
// them. Three columns give VALUES (?, ?, ?).
std::string insertSql(const DemoTable& table)
{
    std::string sql = "INSERT INTO " + demo::quoteIdentifier(table.name) + " VALUES (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
    }
    sql += ')';
    return sql;
}

// Owns the connection to one library file. Statements prepared on handle() must be finalized
// first, because sqlite3_close refuses to close a connection that still has some.
class LibraryFile final
{
public:
    explicit LibraryFile(const std::filesystem::path& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which must be closed here because the
            // destructor does not run after a throwing constructor. The message is copied first,
            // as its text belongs to the connection.
            const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw DemoHostError("Cannot create " + path.string() + ": " + message);
        }
    }
    ~LibraryFile() { sqlite3_close(m_db); }
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;

    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw DemoHostError("Cannot write the demo data: " + message);
        }
    }

    sqlite3* handle() const noexcept { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

struct Location
{
    int number;
    const char* name;
    int zs4e;
    bool mix;
};

// The settings in which the libraries differ. At least one location must have `mix` set, since
// randomOrder picks among those. `procedureTables` governs both the creation of the optional
// tables and the rows for RATIONCHG, so the two cannot disagree.
struct LibraryPlan
{
    const char* name;
    std::vector<Location> locations;
    int orders;
    int firstInvoice;
    bool sampleOrder;
    bool procedureTables;
    std::uint64_t seed;
};

struct Customer
{
    int number;
    const char* name;
    const char* address;
    const char* farm;
};

// Names with commas, apostrophes and more than 20 characters on purpose: the export strips
// commas and cuts names to 20 characters.
constexpr std::array<Customer, 10> kCustomers{{
    {7, "SMITH, JOHN AND SONS FARMS", "1234 COUNTY ROAD 5, BOX 9", "NORTH BARN, BIN 3"},
    {12, "HILLTOP DAIRY, LLC", "88 HILLTOP LANE", "MAIN PARLOR"},
    {25, "VAN DER BERG BROS HOG FARMS", "RR 2, BOX 140", "FINISHER SITE 2"},
    {31, "O'BRIEN POULTRY, INC.", "4501 STATE HWY 12", "HOUSE 4"},
    {44, "GREEN MEADOWS CATTLE COMPANY", "PO BOX 77", "FEEDLOT WEST, PEN 12"},
    {58, "MILLER", "9 MAIN ST", ""},
    {63, "RIVERBEND FEEDLOT, PARTNERSHIP", "2200 RIVER RD", "SOUTH YARD"},
    {77, "JOHNSON & JOHNSON LAYERS", "15 EGG FARM RD", "LAYER HOUSE 1, 2"},
    {81, "PETERSEN FAMILY DAIRY", "310 W 400 N", "HEIFER BARN"},
    {95, "TWIN OAKS, EQUINE CENTER", "1 STABLE WAY", "BARN A"},
}};

struct Feed
{
    const char* name;
    const char* ration; // empty: no UFFRATH row for this feed
};

// Order i takes entry i % 11 and the ration id comes from the position too, so an entry put in the
// middle changes both for those after it.
constexpr std::array<Feed, 11> kFeeds{{
    {"DAIRY 16", "DAIRY 16% RATION"},
    {"16% DAIRY, PELLETED FEED", "DAIRY 16% PELLET RATION"},
    {"ABCDEFGHIJKLMNOPQRST", "TWENTY CHARACTER RATION"},
    {"HOG GROWER 2, MEAL", "HOG GROWER RATION, PHASE 2"},
    {"BROILER STARTER, CRUMBLES", "BROILER STARTER RATION"},
    {"LAYER 18% COMPLETE MASH", "LAYER 18% RATION"},
    {"BEEF FINISHER 12", "BEEF FINISHER RATION"},
    {"CALF STARTER 20% MEDICATED", "CALF STARTER RATION"},
    {"SOW LACTATION", "SOW LACTATION RATION"},
    {"O'BRIEN'S TURKEY GROWER", "TURKEY GROWER RATION"},
    {"HORSE SWEET FEED 10", ""},
}};

struct Ingredient
{
    const char* item;
    const char* description;
    const char* code;
    double perTon; // pounds per ton of feed
    double price;  // per pound
};

// The codes cover every WEM ingredient code, the "P" forms and one code WEM does not know.
constexpr std::array<Ingredient, 14> kIngredients{{
    {"CORN", "GROUND CORN", "HA", 1200.0, 0.0825},
    {"SBM48", "SOYBEAN MEAL, 48% PROTEIN", "HA", 450.0, 0.1950},
    {"WHMIDS", "WHEAT MIDDS", "PHA", 150.0, 0.0700},
    {"MOLASS", "CANE MOLASSES", "LI", 40.0, 0.1100},
    {"FAT", "ANIMAL FAT, YELLOW GREASE", "LIF", 25.5, 0.3100},
    {"PELBIND", "PELLET BINDER", "PL", 10.0, 0.4500},
    {"LIMEST", "LIMESTONE, FINE", "BL", 30.0, 0.0300},
    {"DICAL", "DICALCIUM PHOSPHATE 18.5%", "EL", 12.5, 0.2800},
    {"SALT", "SALT, PLAIN", "PLI", 8.0, 0.0600},
    {"SODBIC", "SODIUM BICARBONATE", "PPL", 6.25, 0.2200},
    {"PREMIX1", "DAIRY PREMIX 1", "P1", 5.0, 1.2500},
    {"BYPASS", "BYPASS PROTEIN", "PBL", 60.0, 0.3800},
    {"YEAST", "YEAST CULTURE", "PEL", 2.5, 1.9000},
    {"HAYCUT", "CHOPPED HAY", "XX", 100.0, 0.0500},
}};

struct Additive
{
    const char* item;
    const char* description;
    const char* code;
    const char* ms05;
    double perTon;
    double price;
};

// Drug lines: DFMS05 beginning with a WEM code, empty, "D" itself and an unknown code.
constexpr std::array<Additive, 6> kDrugs{{
    {"MON90", "MONENSIN 90, MEDICATED", "D", "PHA0090", 0.25, 12.0},
    {"TYLAN40", "TYLOSIN 40", "D", "HA 0040", 0.5, 9.5},
    {"CTC50", "CHLORTETRACYCLINE 50", "D", "", 1.0, 4.25},
    {"BMD60", "BMD 60 G/TON", "D", "D", 0.75, 6.0},
    {"DECOX", "DECOQUINATE 6%", "D", "LIF6", 0.5, 7.75},
    {"LASAL", "LASALOCID 68", "D", "XYZ", 0.33, 8.1},
}};

constexpr std::array<Additive, 3> kMicros{{
    {"VITPAK", "VITAMIN PACK A-D-E", "MI", "", 2.0, 2.4},
    {"TMPAK", "TRACE MINERAL PACK", "MI", "", 1.5, 1.1},
    {"SELPLUS", "SELENIUM PLUS, 0.06%", "MI", "", 1.0, 3.3},
}};

constexpr std::array<double, 10> kLoads{2.0, 2.5, 3.0, 4.0, 4.125, 5.0, 6.0, 8.0, 10.0, 12.75};
constexpr std::array<double, 4> kBatches{2.0, 3.0, 4.0, 0.0};
constexpr std::array<const char*, 5> kInstructions{"", "CALL BEFORE DELIVERY, GATE CODE 1234", "DELIVER TO BIN 3",
                                                   "NO DELIVERY BEFORE 8 AM", "USE SIDE DOOR, DOG"};
constexpr std::array<const char*, 4> kMixInstructions{"", "MIX WELL", "ADD FAT LAST", "MIX 5 MIN, THEN CHECK"};
constexpr std::array<const char*, 4> kBlends{"B12", " B12", "BL-7", "X200"};
constexpr std::array<const char*, 4> kUsers{"JSMITH", "MOLSEN", "KWEBER", "TRAN"};
constexpr std::array<const char*, 2> kFlushItems{"FLUSHMIX", "WHEAT MIDDS"};

double roundTo(double value, int decimals)
{
    const double factor = std::pow(10.0, decimals);
    return std::round(value * factor) / factor;
}

// Expects seconds since midnight, below 86400: 49507 gives 13 hours, 825 % 60 = 45 minutes and 7
// seconds.
std::string timeText(int seconds)
{
    return common::TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60}.toIso();
}

// Fills the tables of one library, which must exist already. It keeps references to the plan, the
// options and the file, so these must outlive it. m_random and m_lineCount run on from order to
// order, which makes the sequence of calls part of the result.
class LibraryWriter final
{
public:
    LibraryWriter(const LibraryPlan& plan, const DemoHostOptions& options, LibraryFile& file)
        : m_plan(plan), m_options(options), m_file(file), m_random(plan.seed)
    {}

    DemoLibrarySummary write()
    {
        DemoLibrarySummary summary;
        summary.name = m_plan.name;
        writeLocations(summary);
        writeRations(summary);
        writeOrders(summary);
        return summary;
    }

private:
    void writeLocations(DemoLibrarySummary& summary)
    {
        Statement constants = Statement(m_file.handle(), insertSql(*findDemoTable("U4CONST")));
        Statement mix = Statement(m_file.handle(), insertSql(*findDemoTable("UFCONST")));
        for (const Location& location : m_plan.locations) {
            constants.bind(location.number).bind(location.name).bind(location.zs4e).run();
            ++summary.locations;
            if (location.mix) {
                mix.bind(location.number).run();
                ++summary.mixLocations;
            }
        }
    }

    void writeRations(DemoLibrarySummary& summary)
    {
        Statement ration = Statement(m_file.handle(), insertSql(*findDemoTable("UFFRATH")));
        const std::string calculated = m_options.today.addDays(-30).toIso();
        int index = 0;
        for (const Feed& feed : kFeeds) {
            // Counted before the skip, so the id follows the feed's place in the table: DAIRY 16
            // is 1 and gets R101 and 187.35. The feed without a ration leaves its number unused.
            ++index;
            if (*feed.ration == '\0') {
                continue;
            }
            const std::string id = "R" + std::to_string(100 + index);
            ration.bind(feed.name).bind(0).bind(0).bind(id).bind(feed.ration).bind(index % 4 == 0 ? "B12" : "");
            ration.bind(calculated).bind(roundTo(180.0 + index * 7.35, 2)).run();
            ++summary.rations;
        }
    }

    void writeOrders(DemoLibrarySummary& summary)
    {
        Statement header = Statement(m_file.handle(), insertSql(*findDemoTable("UFHFTRN")));
        Statement line = Statement(m_file.handle(), insertSql(*findDemoTable("UFTRAN1")));
        std::unique_ptr<Statement> rationChange;
        // Prepared only when the plan has the table, because preparing an INSERT into a missing
        // table fails.
        if (m_plan.procedureTables) {
            rationChange = std::make_unique<Statement>(m_file.handle(), insertSql(*findDemoTable("RATIONCHG")));
        }
        std::vector<Location> mixLocations;
        for (const Location& location : m_plan.locations) {
            if (location.mix) {
                mixLocations.push_back(location);
            }
        }
        for (int i = 0; i < m_plan.orders; ++i) {
            Order order = m_plan.sampleOrder && i == 0 ? sampleOrder() : randomOrder(i, mixLocations);
            // These texts need named variables: the statements keep pointers to their characters
            // until run(), and a temporary would be gone at the end of its line.
            const std::string orderDate = order.date.toIso();
            const std::string delivery = order.delivery.toIso();
            const std::string rationDate = order.rationDate.toIso();
            const std::string changeTime = timeText(order.changeSeconds);
            // The binds follow the columns of UFHFTRN over several lines, so moving one shifts the
            // values after it into wrong columns.
            header.bind(order.invoice).bind(order.customer->number).bind(order.customer->name).bind(order.feed->name);
            header.bind(delivery).bind(order.load).bind(order.instructions).bind(order.mix1).bind(order.mix2);
            header.bind(order.mix3).bind(order.location).bind(orderDate).bind(order.customer->address);
            header.bind(order.customer->farm).bind(order.mixLocation).bind(order.drug ? order.drug->item : "");
            header.bind(order.drug ? order.drug->description : "").bind(order.batch).bind(order.blend);
            // An exported order carries its weight at 2000 pounds per ton, so 3 tons give 6000;
            // the others carry 0.
            header.bind(rationDate).bind(order.user).bind(order.exported ? roundTo(order.load * 2000.0, 2) : 0.0);
            header.bind(order.version).bind(rationDate).bind(order.flushItem).bind(order.flushQuantity);
            header.bind(orderDate).bind(changeTime).bind(order.split).bind(order.project).bind(order.closed ? "C" : "");
            header.run();
            ++summary.orders;

            for (int j = 0; j < m_options.linesPerOrder; ++j) {
                writeLine(line, order, orderDate, i, j);
                ++summary.lines;
            }
            if (rationChange && order.rationChanged) {
                rationChange->bind(order.customer->number)
                    .bind(order.invoice)
                    .bind(orderDate)
                    .bind(order.location)
                    .run();
            }
        }
    }

    // The decisions about one order, made before anything is written, so that the header and its
    // lines agree. The pointers refer to the constant tables above; `drug` and `micro` stay null
    // for an order without them.
    struct Order
    {
        int invoice = 0;
        const Customer* customer = nullptr;
        const Feed* feed = nullptr;
        common::Date date;
        common::Date delivery;
        common::Date rationDate;
        double load = 0;
        double batch = 0;
        const char* instructions = "";
        const char* mix1 = "";
        const char* mix2 = "";
        const char* mix3 = "";
        int location = 0;
        int mixLocation = 0;
        const Additive* drug = nullptr;
        const Additive* micro = nullptr;
        const char* blend = "";
        const char* user = "";
        bool exported = false;
        int version = 1;
        const char* flushItem = "";
        int flushQuantity = 0;
        int changeSeconds = 0;
        const char* split = "";
        std::string project;
        bool closed = false;
        bool rationChanged = false;
    };

    // The order the documentation's examples use: customer 7, invoice 45678, location 12, ordered
    // 31 May 2019 for 1 June 2019, 3 tons of DAIRY 16.
    Order sampleOrder()
    {
        Order order;
        // Below the first invoice of COYDATA, 100000, so no other order of that library has this
        // number.
        order.invoice = 45678;
        order.customer = &kCustomers[0];
        order.feed = &kFeeds[0];
        order.date = common::Date{2019, 5, 31};
        order.delivery = common::Date{2019, 6, 1};
        order.rationDate = common::Date{2019, 5, 28};
        order.load = 3.0;
        order.batch = 2.0;
        order.mix1 = "MIX WELL";
        order.location = 12;
        order.mixLocation = 12;
        order.user = "JSMITH";
        order.changeSeconds = 13 * 3600 + 45 * 60 + 7;
        order.project = "P17";
        return order;
    }

    // Mixes chance with rules on i. The rules fix some special cases among the first 13 orders: 3
    // is exported, 4 has a flush item, 5 is closed and 11 has a load of zero. From order 13 on,
    // chance decides the first three. mixLocations must not be empty, since its size is the bound
    // of a draw.
    Order randomOrder(int i, const std::vector<Location>& mixLocations)
    {
        const common::Date today = m_options.today;
        Order order;
        order.invoice = m_plan.firstInvoice + i;
        order.customer = &m_random.pick(kCustomers);
        order.feed = &kFeeds[static_cast<std::size_t>(i % static_cast<int>(kFeeds.size()))];
        order.date = today.addDays(-m_random.below(15));
        // Deliveries today and yesterday are always there; the view filters on them.
        const int deliveryOffset = i == 1 ? 0 : i == 2 ? -1 : m_random.below(8) - 3;
        // The offset runs from 3 days back to 4 days ahead; orders 1 and 2 draw no number for it.
        order.delivery = today.addDays(deliveryOffset);
        // Keeps an order from being placed after its delivery: ordered today but delivered three
        // days ago, it moves back to that day. The ration date is worked out afterwards and so
        // lies 1 to 30 days before the corrected date.
        if (order.date > order.delivery) {
            order.date = order.delivery;
        }
        order.rationDate = order.date.addDays(-1 - m_random.below(30));
        order.load = i == 11 ? 0.0 : m_random.pick(kLoads);
        order.batch = m_random.pick(kBatches);
        order.instructions = m_random.pick(kInstructions);
        order.mix1 = m_random.pick(kMixInstructions);
        order.mix2 = m_random.percent(20) ? m_random.pick(kMixInstructions) : "";
        order.mix3 = m_random.percent(10) ? "CHECK MOISTURE" : "";
        const Location& mix =
            mixLocations[static_cast<std::size_t>(m_random.below(static_cast<int>(mixLocations.size())))];
        order.mixLocation = mix.number;
        // About one order in five draws from all locations of the plan, which may give the mix
        // location again or one without `mix`.
        order.location =
            m_random.percent(80)
                ? mix.number
                : m_plan.locations[static_cast<std::size_t>(m_random.below(static_cast<int>(m_plan.locations.size())))]
                      .number;
        // Dividing before the remainder walks through the drugs in turn: orders 3, 10 and 17 take
        // entries 0, 1 and 2, and order 45 is back at 0.
        if (i % 7 == 3) {
            order.drug = &kDrugs[static_cast<std::size_t>(i / 7 % static_cast<int>(kDrugs.size()))];
        }
        // Orders 2, 8 and 14 take the three entries and order 20 the first again. Order 38 meets
        // both rules and gets a drug and a micro.
        if (i % 6 == 2) {
            order.micro = &kMicros[static_cast<std::size_t>(i / 6 % static_cast<int>(kMicros.size()))];
        }
        order.blend = i % 4 == 1 ? kBlends[static_cast<std::size_t>(i / 4 % static_cast<int>(kBlends.size()))] : "";
        order.user = m_random.pick(kUsers);
        order.exported = i == 3 || (i > 12 && m_random.percent(10));
        order.version = 1 + m_random.below(3);
        if (i == 4 || (i > 12 && m_random.percent(20))) {
            order.flushItem = m_random.pick(kFlushItems);
            order.flushQuantity = 200 + 50 * m_random.below(9);
        }
        order.changeSeconds = 6 * 3600 + m_random.below(12 * 3600);
        order.split = m_random.percent(10) ? "A" : "";
        order.project = m_random.percent(60) ? "P" + std::to_string(10 + m_random.below(90)) : "";
        order.closed = i == 5 || (i > 12 && m_random.percent(m_options.closedPercent));
        order.rationChanged = i % 9 == 4;
        return order;
    }

    // Writes line j of an order, counted from 0 and stored as j + 1. Drug and micro take the last
    // lines: out of 10, a drug takes the tenth and a micro the eighth and ninth, and the tenth as
    // well when there is no drug. With a single line, a drug wins over a micro.
    void writeLine(Statement& line, const Order& order, const std::string& orderDate, int orderIndex, int j)
    {
        const int count = m_options.linesPerOrder;
        const Additive* additive = nullptr;
        if (order.drug && j == count - 1) {
            additive = order.drug;
        } else if (order.micro && j >= count - 3 && j < count - 1) {
            additive = order.micro;
        } else if (order.micro && !order.drug && j == count - 1) {
            additive = order.micro;
        }
        const char* item;
        const char* description;
        const char* code;
        const char* ms05 = "";
        double perTon;
        double price;
        if (additive) {
            item = additive->item;
            description = additive->description;
            code = additive->code;
            ms05 = additive->ms05;
            perTon = additive->perTon;
            price = additive->price;
        } else {
            // Steps of 5 with an offset of 0 to 2 keep neighbouring ingredient lines different:
            // their places are 3 to 7 apart in a table of 14. Order 2 with j = 3 and a draw of 1
            // gives (2 + 15 + 1) % 14 = 4, which is FAT.
            const Ingredient& ingredient = kIngredients[static_cast<std::size_t>(
                (orderIndex + j * 5 + m_random.below(3)) % static_cast<int>(kIngredients.size()))];
            item = ingredient.item;
            description = ingredient.description;
            code = ingredient.code;
            perTon = ingredient.perTon;
            price = ingredient.price;
        }
        // The factor runs from 0.9 to 1.1 in steps of 0.05. CORN at factor 1.0 on a load of 3
        // gives a quantity of 1200 and a total of 3600, and so 297.00 at its price of 0.0825.
        const double quantity = roundTo(perTon * (0.9 + 0.05 * m_random.below(5)), 4);
        const double total = roundTo(quantity * order.load, 4);
        ++m_lineCount;
        // Lines with DFTRAN not 0 are never shown or exported.
        const int transaction = m_lineCount % 53 == 7 ? 1 : 0;
        char itemNumber[16];
        // CORN at j = 0 gives 1000 + 4 * 37 + 0 = 1148, written 0001148. Only the length of the
        // item and the line's place count, so different items can share a number.
        std::snprintf(itemNumber, sizeof itemNumber, "%07d",
                      1000 + static_cast<int>(std::string_view(item).size()) * 37 + j);
        line.bind(order.customer->number).bind(order.invoice).bind(order.location).bind(orderDate).bind(j + 1);
        line.bind(std::string_view(itemNumber)).bind(item).bind(description).bind(quantity).bind("LB").bind(total);
        line.bind(price).bind(roundTo(total * price, 2)).bind(code).bind(roundTo(quantity / 2000.0, 4));
        line.bind(transaction).bind(ms05);
        line.run();
    }

    const LibraryPlan& m_plan;
    const DemoHostOptions& m_options;
    LibraryFile& m_file;
    DemoRandom m_random;
    std::int64_t m_lineCount = 0;
};

// Asking for 50 orders gives 50, 5 and 5; asking for 1 gives 1 each. The seeds keep the libraries
// and neighbouring seeds apart: seed 1 leads to 4, 5 and 6, seed 2 to 7, 8 and 9.
std::vector<LibraryPlan> planLibraries(const DemoHostOptions& options)
{
    const std::uint64_t seed = options.seed;
    return {
        {"COYDATA",
         {{1, "MAIN MILL", 65000, true},
          {5, "NORTH MILL", 65000, true},
          {12, "RIVERSIDE MILL", 65000, true},
          {30, "WAREHOUSE, EAST", 0, false}},
         options.orders,
         100000,
         true,
         true,
         seed * 3 + 1},
        {"CO8DATA",
         {{1, "CENTRAL MILL", 85000, true}, {8, "PRAIRIE MILL", 85000, false}, {10001, "LAKESIDE MILL", 85000, true}},
         std::max(1, options.orders / 10),
         200000,
         false,
         true,
         seed * 3 + 2},
        {"TSTLIB1",
         {{1, "TEST MILL", 50000, true}, {2, "TEST MILL 2", 50000, true}},
         std::min(5, options.orders),
         300000,
         false,
         false,
         seed * 3 + 3},
    };
}

void writeLibrary(const std::filesystem::path& file, const LibraryPlan& plan, const DemoHostOptions& options,
                  DemoHostSummary& summary)
{
    LibraryFile library(file);
    // Without a rollback journal a failure can leave the file unusable, but createDemoHost then
    // deletes the whole staging folder. Both settings come before BEGIN because SQLite does not
    // change `synchronous` inside a transaction.
    library.exec("PRAGMA journal_mode = OFF");
    library.exec("PRAGMA synchronous = OFF");
    library.exec("BEGIN");
    for (const DemoTable& table : demoTables()) {
        if (table.procedureTable && !plan.procedureTables) {
            continue;
        }
        library.exec(createTableSql(table, {}, SqlFlavour::Sqlite));
    }
    LibraryWriter writer(plan, options, library);
    summary.libraries.push_back(writer.write());
    // Indexes after the rows: faster than keeping them up to date row by row.
    for (const DemoTable& table : demoTables()) {
        // The same test as for creating the tables, because an index on a table that was left out
        // would fail.
        if (table.procedureTable && !plan.procedureTables) {
            continue;
        }
        const std::string index = createKeyIndexSql(table, {}, SqlFlavour::Sqlite);
        if (!index.empty()) {
            library.exec(index);
        }
    }
    // The commit comes first because SQLite cannot switch to write-ahead logging inside a
    // transaction.
    library.exec("COMMIT");
    // Write-ahead logging: each marking statement commits without waiting for the disk, and readers
    // never block the writer. The mode stays with the file.
    library.exec("PRAGMA journal_mode = WAL");
}

// Runs before any folder is touched. The limits on the year leave room for the dates counted from
// today, which reach from 44 days back to 4 days ahead.
void validate(const DemoHostOptions& options)
{
    if (options.orders < 1 || options.orders > 1'000'000) {
        throw DemoHostError("The number of orders must be between 1 and 1000000 (got " +
                            std::to_string(options.orders) + ")");
    }
    if (options.linesPerOrder < 1 || options.linesPerOrder > 999) {
        throw DemoHostError("The number of lines per order must be between 1 and 999 (got " +
                            std::to_string(options.linesPerOrder) + ")");
    }
    if (options.closedPercent < 0 || options.closedPercent > 100) {
        throw DemoHostError("The percentage of closed orders must be between 0 and 100 (got " +
                            std::to_string(options.closedPercent) + ")");
    }
    if (!options.today.isValid() || options.today.year < 1900 || options.today.year > 9000) {
        throw DemoHostError("The demo host needs a valid date for today");
    }
}

// lexically_normal keeps a trailing slash, which means an empty file name; "/data/demo/" therefore
// becomes "/data/demo". createDemoHost needs that name to build the neighbouring ones.
std::filesystem::path normalised(const std::filesystem::path& folder)
{
    std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    return path;
}

} // namespace

// Names and flags repeat those of planLibraries, the flag being its `procedureTables`, so a change
// in one place must be made in the other.
const std::vector<DemoLibraryInfo>& demoLibraries()
{
    static const std::vector<DemoLibraryInfo> libraries{{"COYDATA", true}, {"CO8DATA", true}, {"TSTLIB1", false}};
    return libraries;
}

// For the target /data/demo and process 4711, the new files grow in /data/demo.new.4711 and the
// old folder waits in /data/demo.old.4711. Sharing one parent lets the swap work by renaming
// instead of copying. The target is not touched until the libraries are written.
DemoHostSummary createDemoHost(const std::filesystem::path& folder, const DemoHostOptions& options)
{
    validate(options);
    DemoHostSummary summary;
    std::filesystem::path target;
    std::filesystem::path staging;
    try {
        target = normalised(folder);
        summary.folder = target;
        const std::filesystem::path parent = target.parent_path();
        const std::string suffix = "." + std::to_string(::getpid());
        staging = parent / (target.filename().string() + ".new" + suffix);
        std::filesystem::create_directories(parent);
        std::filesystem::remove_all(staging);
        std::filesystem::create_directory(staging);
    } catch (const std::filesystem::filesystem_error& error) {
        throw DemoHostError("Cannot create the demo host in " + folder.string() + ": " + error.code().message());
    }

    try {
        for (const LibraryPlan& plan : planLibraries(options)) {
            // writeLibrary closes its file before it returns, so no connection is open when the
            // folder is renamed.
            writeLibrary(staging / (std::string(plan.name) + ".sqlite"), plan, options, summary);
        }
    } catch (...) {
        // This form of remove_all reports file system errors through its argument, so a failed
        // clean-up does not hide the exception being passed on.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        throw;
    }

    // Swap: the old demo host moves aside, the new one takes its name, the old one goes.
    const std::filesystem::path previous =
        target.parent_path() / (target.filename().string() + ".old." + std::to_string(::getpid()));
    std::error_code error;
    std::filesystem::remove_all(previous, error);
    bool movedAside = false;
    // A rename cannot replace a folder that has content, so the old one must move away first.
    if (std::filesystem::exists(target, error)) {
        std::filesystem::rename(target, previous, error);
        if (error) {
            const std::string message = error.message();
            std::filesystem::remove_all(staging, error);
            throw DemoHostError("Cannot replace the demo host in " + target.string() + ": " + message);
        }
        movedAside = true;
    }
    std::filesystem::rename(staging, target, error);
    if (error) {
        const std::string message = error.message();
        std::error_code ignored;
        // Tries to give the old demo host its name back, so that a failed swap ends with the
        // earlier data in place.
        if (movedAside) {
            std::filesystem::rename(previous, target, ignored);
        }
        std::filesystem::remove_all(staging, ignored);
        throw DemoHostError("Cannot put the demo host in place at " + target.string() + ": " + message);
    }
    if (movedAside) {
        // The new host is already in place, so a failure to delete the old folder does not count
        // as an error.
        std::filesystem::remove_all(previous, error);
    }
    return summary;
}

} // namespace host
