/*
 * Presents one database file as tables, links, stored queries, cursors and statements. Lookups go
 * through FindTable or FindQuery to the file's catalogue rows, which ObjectOf turns into the form
 * callers see. FieldsOf and OpenCursor pass a link on, under its foreign name, to the back-end
 * database holding it, and read local tables from the file under its lock. SQL text and stored
 * queries go through one translator, created at first need. Execute and the methods that change
 * definitions end in an error, and after Close, File() fails for whoever asks for the file.
 */
#include "platform/jet/access/database.h"

#include <algorithm>

#include "platform/jet/access/cursor.h"
#include "platform/jet/access/file.h"
#include "platform/jet/access/queries.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/sql_lexer.h"

namespace jet {
namespace {

// The cast keeps the bit pattern in a signed long, which makes the value negative where long has
// 32 bits, as on Windows.
constexpr long kSystemObject = static_cast<long>(0x80000002u);
constexpr long kHiddenObject = 0x00000001;
constexpr uint32_t kHiddenFlag = 0x00000008u;  // of an object's catalogue Flags
constexpr long kAttachedTable = 0x40000000;
// The same number marks a saved password in the catalogue's Flags, so ObjectOf translates flags
// into attributes one by one instead of copying them.
constexpr long kAttachedOdbc = 0x20000000;
constexpr long kAttachSavePwd = 0x00020000;

// Stored query types that give records.
constexpr short kSelectQuery = 0;
constexpr short kCrosstabQuery = 16;
constexpr short kUnionQuery = 128;

// The translator's syntax errors.
bool IsSyntaxError(long number) {
    for (long n : {kErrSyntaxInExpression, kErrInvalidStatement, kErrSyntaxFrom, kErrSyntaxInsert, kErrSyntaxSelect,
                   kErrSyntaxUpdate, kErrSyntaxCreateTable, kErrSyntaxFieldDef, kErrUndefinedFunction})
        if (number == n) return true;
    return false;
}

// Links followed on this thread right now: a link that reaches itself
// (through its own file or a chain of back-ends) ends with 3078.
thread_local int linkDepth = 0;
class FollowLink {
public:
    explicit FollowLink(const std::string& name) {
        // Tested before the count goes up: a constructor that throws gets no destructor call, so
        // the depth stays balanced. Sixteen nested links are followed and the seventeenth fails.
        if (linkDepth >= 16) Fail(kErrInputTableNotFound, name);
        ++linkDepth;
    }
    ~FollowLink() { --linkDepth; }
    FollowLink(const FollowLink&) = delete;
    FollowLink& operator=(const FollowLink&) = delete;
};

}  // namespace

std::shared_ptr<AccessDatabase> AccessDatabase::Open(const std::string& path, const std::string& password,
                                                     bool readOnly, std::shared_ptr<const StoreOpener> opener) {
    // Recovery comes before the open, so that the catalogue and pages are read from the recovered
    // file.
    access::Pager::RecoverIfNeeded(path);
    std::shared_ptr<AccessFile> file = AccessFile::Open(path, password, readOnly);
    return std::shared_ptr<AccessDatabase>(
        new AccessDatabase(std::move(file), std::move(opener), path, password, readOnly));
}

AccessDatabase::AccessDatabase(std::shared_ptr<AccessFile> file, std::shared_ptr<const StoreOpener> opener,
                               std::string path, std::string password, bool readOnly)
    : file_(std::move(file)),
      opener_(std::move(opener)),
      path_(std::move(path)),
      password_(std::move(password)),
      readOnly_(readOnly) {}

AccessDatabase::~AccessDatabase() { Close(); }

// A closed database counts as read-only. Otherwise the file's reason for refusing writes decides,
// and an empty reason means it can be written.
bool AccessDatabase::ReadOnly() const { return file_ == nullptr || !file_->WriteRefusal().empty(); }

void AccessDatabase::Close() {
    // A second call, such as the destructor's, finds no file and skips this block. The lock ends
    // with the block, before file_ is let go below, as the file may be destroyed there.
    if (file_) {
        // Open transactions are rolled back and the write lock let go; the
        // dynasets still holding the file give 3420 from now on.
        auto lock = file_->Lock();
        try {
            while (file_->TransactionDepth() > 0) file_->RollbackTransaction();
            file_->StopWriting();
        } catch (const JetError&) {
            // The file's pages could not be read again: nothing is pending.
        }
    }
    sql_.reset();
    for (auto& [key, back] : backEnds_) back->Close();
    backEnds_.clear();
    file_.reset();
}

std::shared_ptr<AccessFile> AccessDatabase::File() {
    if (file_ == nullptr) Fail(kErrObjectInvalid);
    return file_;
}

void AccessDatabase::ReadOnlyError() {
    // Called for its check: a closed database fails as an invalid object before read-only is
    // reported.
    File();
    Fail(kErrReadOnly);
}

ObjectInfo AccessDatabase::ObjectOf(const CatalogRow& r) const {
    ObjectInfo o;
    o.name = r.name;
    uint32_t flags = static_cast<uint32_t>(r.flags);
    if (r.type == 5) {
        o.kind = ObjectKind::kQuery;
        return o;
    }
    if (r.IsLink()) {
        o.kind = ObjectKind::kLink;
        o.foreignName = r.foreignName;
        if (r.type == 4) {
            // ODBC: the stored Connect lacks the "ODBC;" the objects show.
            o.connect = EqualsIgnoringCase(r.connect.substr(0, 5), "ODBC;") ? r.connect : "ODBC;" + r.connect;
            o.attributes = kAttachedOdbc;
        } else {
            // The DATABASE item follows the stored Connect after one ';'
            // (a Connect may end with its own).
            o.connect = r.connect;
            // An empty Connect with the database b.mdb gives ";DATABASE=b.mdb", "Text;HDR=YES"
            // gives "Text;HDR=YES;DATABASE=b.mdb", and a Connect that already ends in ';' gets no
            // second one.
            if (r.hasDatabase) o.connect += (o.connect.empty() || o.connect.back() != ';' ? ";DATABASE=" : "DATABASE=") + r.database;
            o.attributes = kAttachedTable;
        }
        // The saved-password mark of a link's catalogue flags.
        if (flags & 0x20000000u) o.attributes |= kAttachSavePwd;
        if (flags & kHiddenFlag) o.attributes |= kHiddenObject;
        return o;
    }
    // Either bit is enough: Flags of 0x2 alone and of 0x80000000 alone both make a system table.
    if (flags & 0x80000002u) {
        o.kind = ObjectKind::kSystem;
        o.attributes = kSystemObject;
    } else {
        o.kind = ObjectKind::kTable;
    }
    if (flags & kHiddenFlag) o.attributes |= kHiddenObject;
    return o;
}

std::vector<ObjectInfo> AccessDatabase::Tables() {
    auto file = File();
    std::vector<ObjectInfo> out;
    for (const CatalogRow& r : file->Catalog())
        if (r.parentId == file->TablesContainer() && (r.type == 1 || r.IsLink())) out.push_back(ObjectOf(r));
    std::sort(out.begin(), out.end(),
              [](const ObjectInfo& a, const ObjectInfo& b) { return AsciiLower(a.name) < AsciiLower(b.name); });
    return out;
}

std::vector<ObjectInfo> AccessDatabase::Queries() {
    auto file = File();
    std::vector<ObjectInfo> out;
    for (const CatalogRow& r : file->Catalog()) {
        if (r.type != 5) continue;
        ObjectInfo o;
        // Rebuilds the SQL of each query, so one that cannot be read makes the whole listing fail.
        // CheckFile relies on this to report a damaged query.
        FindQuery(r.name, &o);
        out.push_back(o);
    }
    std::sort(out.begin(), out.end(),
              [](const ObjectInfo& a, const ObjectInfo& b) { return AsciiLower(a.name) < AsciiLower(b.name); });
    return out;
}

bool AccessDatabase::FindTable(const std::string& name, ObjectInfo* out) {
    auto file = File();
    const CatalogRow* r = file->FindObject(name, false);
    if (r == nullptr) return false;
    if (out) *out = ObjectOf(*r);
    return true;
}

bool AccessDatabase::FindQuery(const std::string& name, ObjectInfo* out) {
    auto file = File();
    const CatalogRow* r = file->FindObject(name, true);
    if (r == nullptr) return false;
    // With a null `out` this is a plain existence test and the query itself is not read. Otherwise
    // the SQL is rebuilt before `out` is touched, so a failure leaves it as it was.
    if (out) {
        auto lock = file->Lock();
        StoredQuery q = ReadStoredQuery(*file, r->id);
        *out = ObjectOf(*r);
        out->queryType = q.type;
        out->sql = q.sql;
    }
    return true;
}

std::vector<FieldInfo> AccessDatabase::FieldsOf(const std::string& name) {
    auto file = File();
    ObjectInfo o;
    if (FindTable(name, &o)) {
        if (o.kind == ObjectKind::kLink) {
            // Lives until the back end has answered, so a link followed inside the back end counts
            // as one level deeper on this thread.
            FollowLink follow(o.name);
            std::shared_ptr<Database> back = BackEndHolding(o);
            return back->FieldsOf(o.foreignName);
        }
        auto lock = file->Lock();
        return file->Table(o.name)->Fields();
    }
    // A query's fields come from opening it, so an action query fails here as it does in
    // OpenCursor. The list is copied before the temporary cursor goes.
    if (FindQuery(name, nullptr)) return OpenCursor(name)->Fields();
    Fail(kErrInputTableNotFound, name);
}

long AccessDatabase::RowCount(const std::string& name) {
    auto file = File();
    ObjectInfo o;
    if (!FindTable(name, &o)) {
        if (FindQuery(name, nullptr)) return -1;  // a query has no rows of its own
        Fail(kErrInputTableNotFound, name);
    }
    if (o.kind == ObjectKind::kLink) return -1;
    auto lock = file->Lock();
    return static_cast<long>(file->Table(o.name)->RecordAddresses().size());
}

std::vector<IndexInfo> AccessDatabase::IndexesOf(const std::string& name) {
    auto file = File();
    ObjectInfo o;
    // A query, a link and an unknown name give an empty list, where FieldsOf would follow the link
    // or fail.
    if (!FindTable(name, &o) || o.kind == ObjectKind::kLink) return {};
    auto lock = file->Lock();
    return file->Table(o.name)->Indexes();
}

void AccessDatabase::DeleteTable(const std::string&) { ReadOnlyError(); }
void AccessDatabase::RenameTable(const std::string&, const std::string&) { ReadOnlyError(); }
void AccessDatabase::CreateQuery(const std::string&, const std::string&) { ReadOnlyError(); }
void AccessDatabase::DeleteQuery(const std::string&) { ReadOnlyError(); }
void AccessDatabase::RenameQuery(const std::string&, const std::string&) { ReadOnlyError(); }
void AccessDatabase::SetQuerySQL(const std::string&, const std::string&) { ReadOnlyError(); }

// Ends in an error on every path; the work lies in choosing which. A SELECT, a query run by name
// and a missing DROP target are sorted out first, and a valid change then fails as read-only.
long AccessDatabase::Execute(const std::string& sql, bool) {
    File();
    if (!sql_) sql_ = std::make_unique<AccessSql>(this);
    // A stored query may be run by its name. Its SQL is valid as the file
    // holds it: a select query cannot be executed, an action query asks for
    // its parameters and would then write the file. What the translator
    // does not take of it is no error of the query.
    ObjectInfo query;
    std::vector<Token> tokens = Tokenize(sql);
    // Two tokens are a single name and the end token. A name that is no stored query goes on to be
    // checked as a statement.
    if (tokens.size() == 2 && (tokens[0].kind == Token::kIdent || tokens[0].kind == Token::kBracketed) &&
        FindQuery(tokens[0].text, &query)) {
        if (query.queryType == kSelectQuery || query.queryType == kCrosstabQuery || query.queryType == kUnionQuery)
            Fail(kErrCannotExecuteSelect);
        try {
            sql_->Check(query.sql);
        } catch (const JetError& e) {
            // Only the errors listed in IsSyntaxError give way to the read-only error below;
            // others go to the caller.
            if (!IsSyntaxError(e.Number())) throw;
        }
        Fail(kErrReadOnly);
    }
    std::string body = Trim(sql);
    // A parameter declaration does not change what kind of statement follows;
    // it ends at the first ';' outside a bracketed name.
    size_t end = 0;
    // In "PARAMETERS [a;b] Long; SELECT 1" the ';' inside the brackets is passed over and `end`
    // stops at the one after Long. If there is none, `end` is the length of `body` and nothing is
    // cut off.
    for (bool inName = false; end < body.size() && (inName || body[end] != ';'); ++end) {
        if (body[end] == '[' || body[end] == ']') inName = body[end] == '[';
    }
    // The character after the ten letters must not be a letter or digit, so a longer word is not
    // taken for PARAMETERS. body[10] exists when it is read, because the prefix has matched and a
    // ';' was found at or after that position.
    if (AsciiLower(body.substr(0, 11)).rfind("parameters", 0) == 0 && end < body.size() &&
        !std::isalnum(static_cast<unsigned char>(body[10]))) {
        body = Trim(body.substr(end + 1));
        // Seven characters hold "select" and the one after it, so "select 1" matches and
        // "selected" does not.
        std::string head = AsciiLower(body.substr(0, 7));
        if (head.rfind("select", 0) == 0 && (head.size() == 6 || !std::isalnum(static_cast<unsigned char>(head[6]))))
            Fail(kErrCannotExecuteSelect);
    }
    // The statement fails as on our own files; what is left is a valid
    // change, and this file is not written.
    Statement st = sql_->Check(sql);
    switch (st.kind) {
        // Fail throws, so this case does not run on into the next.
        case Statement::kSelect: Fail(kErrCannotExecuteSelect);
        case Statement::kDropTable:
            if (!FindTable(st.target, nullptr)) Fail(kErrTableNotExists, st.target);
            break;
        case Statement::kDropQuery:
            if (!FindQuery(st.target, nullptr)) Fail(kErrObjectNotFound, st.target);
            break;
        default: break;
    }
    Fail(kErrReadOnly);
}

// Tries the source as a table or link, then as a stored query, and last as SQL text, so a plain
// name is looked up before it is parsed.
std::shared_ptr<Cursor> AccessDatabase::OpenCursor(const std::string& source) {
    auto file = File();
    ObjectInfo o;
    if (FindTable(source, &o)) {
        if (o.kind == ObjectKind::kLink) {
            FollowLink follow(o.name);
            std::shared_ptr<Database> back = BackEndHolding(o);
            return back->OpenCursor(o.foreignName);
        }
        std::shared_ptr<AccessTable> table;
        {
            // Held just for the lookup; the cursor's constructor takes the lock itself when it
            // lists the records.
            auto lock = file->Lock();
            table = file->Table(o.name);
        }
        return std::make_shared<AccessCursor>(shared_from_this(), file, table, o.kind == ObjectKind::kSystem);
    }
    if (!sql_) sql_ = std::make_unique<AccessSql>(this);
    if (FindQuery(source, &o)) {
        // Select, crosstab and union queries give records; an action query
        // opens none.
        if (o.queryType != 0 && o.queryType != kCrosstabQuery && o.queryType != kUnionQuery) Fail(kErrInvalidOperation);
        return sql_->Open(o.name, o.sql, shared_from_this());
    }
    std::vector<Token> tokens = Tokenize(source);
    // A lone name that matched nothing is reported as a missing input table under that name.
    // SELECT by itself and empty text go on to the translator.
    if (tokens.size() <= 2 && tokens[0].kind != Token::kEnd &&
        (tokens[0].kind == Token::kBracketed || (tokens[0].kind == Token::kIdent && !EqualsNoCase(tokens[0].text, "SELECT"))))
        Fail(kErrInputTableNotFound, tokens[0].text);
    return sql_->Open(source.substr(0, 256), source, shared_from_this());
}

// Resolves a link by one step, to its back end and the name used there. A query or unknown name
// gives false with the outputs untouched. `*db` is a bare pointer that the caller does not own.
bool AccessDatabase::TableSource(const std::string& name, Database** db, std::string* source) {
    ObjectInfo o;
    if (!FindTable(name, &o)) return false;
    if (o.kind == ObjectKind::kLink) {
        std::shared_ptr<Database> back = BackEndHolding(o);
        *db = back.get();
        *source = o.foreignName;
    } else {
        *db = this;
        *source = o.name;
    }
    return true;
}

bool AccessDatabase::QuerySql(const std::string& name, std::string* sql) {
    ObjectInfo o;
    if (!FindQuery(name, &o)) return false;
    *sql = o.sql;
    return true;
}

// The transaction belongs to the shared file, so changes made through cursors on this database's
// local tables fall under it.
void AccessDatabase::BeginTrans() {
    auto file = File();
    auto lock = file->Lock();
    file->BeginTransaction();
}

void AccessDatabase::CommitTrans() {
    auto file = File();
    auto lock = file->Lock();
    file->CommitTransaction();
}

void AccessDatabase::Rollback() {
    auto file = File();
    auto lock = file->Lock();
    file->RollbackTransaction();
}

// Gives 0 after Close, where the three calls above fail.
int AccessDatabase::TransactionDepth() const { return file_ ? file_->TransactionDepth() : 0; }

}  // namespace jet
