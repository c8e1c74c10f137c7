#include "platform/jet/links/back_ends.h"

#include <unistd.h>

#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/sql_translate.h"
#include "platform/jet/text/text_back_end.h"

namespace jet {
namespace {

// Another database file, opened through the StoreOpener by the store that
// keeps it, for reading only. The SQLite store attaches a file of its own
// kind to its connection (so that its SQL reads and writes it directly)
// and reads any other in place through virtual tables, never writing it.
class DatabaseBackEnd final : public BackEnd {
public:
    DatabaseBackEnd(std::string stored, std::string password, LinkPlace place)
        : stored_(std::move(stored)), password_(std::move(password)), place_(std::move(place)) {}

    Kind kind() const override { return Kind::kDatabase; }
    const std::string& StoredPath() const override { return stored_; }
    std::string Path() override { return place_.localPath ? place_.localPath(stored_) : stored_; }
    std::string Key() override { return Path(); }

    std::vector<FieldInfo> FieldsOf(const std::string& table, SqlHost* host) override {
        if (stored_.empty()) Fail(kErrInvalidPath, stored_);
        if (host && Attached(*host)) return host->AttachedFields(Attach(*host), table);
        return Holding(table)->FieldsOf(table);
    }

    std::shared_ptr<Database> Open() override {
        if (db_ && !db_->IsClosed()) return db_;
        try {
            // For writing: the records a link reaches are changed through it
            // (a file that cannot be written opens for reading; nothing is
            // written or locked before the first change).
            db_ = place_.opener->Open(Path(), false, false, password_);
        } catch (const JetError& e) {
            // The stored path names the file the user knows.
            if (e.Number() == kErrFileNotFound) Fail(kErrFileNotFound, stored_);
            throw;
        }
        return db_;
    }

    SqlTable SqlSource(SqlHost& host, const std::string& table, bool withFields) override {
        SqlTable t;
        std::vector<FieldInfo> fields = FieldsOf(table, &host);
        if (Attached(host)) {
            t.table = QuoteName(Attach(host)) + "." + QuoteName(table);
            t.updatable = ::access(Path().c_str(), W_OK) == 0;
        } else {
            t.table = host.VirtualTable(Path(), *Open(), table);
        }
        t.readOnlyError = kErrReadOnly;
        if (withFields) t.fields = std::move(fields);
        return t;
    }

    std::string WriteTarget(SqlHost& host, const std::string& table, bool) override {
        FieldsOf(table, &host);
        if (!Attached(host)) Fail(kErrReadOnly);  // read in place, never written
        return QuoteName(Attach(host)) + "." + QuoteName(table);
    }

    std::shared_ptr<Database> CursorDatabase(SqlHost& host, const std::string& table) override {
        // A table of another store's file is read by that store.
        if (stored_.empty() || Attached(host)) return nullptr;
        return Holding(table);
    }

    void AddFiles(const std::string&, std::vector<std::string>*,
                  const std::function<void(const std::string&, const std::string&)>& follow) override {
        follow(Path(), password_);
    }

    bool Reached() const override { return attached_ || (db_ && !db_->IsClosed()); }

    void Close() override {
        if (db_) db_->Close();
        db_.reset();
    }

private:
    // Whether the host attaches the file: one of its own store's. A file
    // already reached one way is not looked at again.
    bool Attached(SqlHost& host) {
        if (attached_) return true;
        if (db_) return false;
        return place_.opener->KindOf(Path()) == host.OwnKind();
    }
    std::string Attach(SqlHost& host) {
        std::string schema = host.Attach(Path());
        attached_ = true;
        return schema;
    }
    // The database, once it is known to hold table (3011 if not).
    std::shared_ptr<Database> Holding(const std::string& table) {
        std::shared_ptr<Database> db = Open();
        if (!db->FindTable(table, nullptr)) Fail(kErrObjectNotFound, table);
        return db;
    }

    std::string stored_;
    std::string password_;
    LinkPlace place_;
    std::shared_ptr<Database> db_;
    bool attached_ = false;
};

// A server reached through ODBC: there is no ODBC here, so every use fails
// as a connection that failed.
class OdbcBackEnd final : public BackEnd {
public:
    explicit OdbcBackEnd(std::string connect) : connect_(std::move(connect)) {}

    Kind kind() const override { return Kind::kOdbc; }
    const std::string& StoredPath() const override { return stored_; }
    std::string Path() override { Refuse(); }
    std::string Key() override { Refuse(); }
    std::vector<FieldInfo> FieldsOf(const std::string&, SqlHost*) override { Refuse(); }
    std::shared_ptr<Database> Open() override { Refuse(); }
    SqlTable SqlSource(SqlHost&, const std::string&, bool) override { Refuse(); }
    std::string WriteTarget(SqlHost&, const std::string&, bool) override { Refuse(); }
    std::shared_ptr<Database> CursorDatabase(SqlHost&, const std::string&) override { Refuse(); }
    void AddFiles(const std::string&, std::vector<std::string>*,
                  const std::function<void(const std::string&, const std::string&)>&) override {}
    bool Reached() const override { return false; }
    void Close() override {}

private:
    [[noreturn]] void Refuse() const {
        throw JetError(kErrOdbcFailed, "ODBC--connection to '" + HidePasswords(connect_) + "' failed.");
    }
    static constexpr long kErrOdbcFailed = 3151;

    std::string connect_;
    std::string stored_;
};

}  // namespace

std::shared_ptr<BackEnd> ResolveBackEnd(const std::string& connect, const LinkPlace& place) {
    ConnectInfo c = place.exists ? ParseConnect(connect, place.exists) : ParseConnect(connect);
    if (place.odbc && c.type == "odbc") return std::make_shared<OdbcBackEnd>(connect);
    if (c.type == "text")
        return std::make_shared<TextBackEnd>(c.database, connect, place.localPath, place.textOptions,
                                             place.textDatabase);
    if (!c.type.empty()) Fail(kErrIsamNotFound);
    return std::make_shared<DatabaseBackEnd>(c.database, c.password, place);
}

}  // namespace jet
