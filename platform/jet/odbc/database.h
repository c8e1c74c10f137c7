// A database on a server reached through ODBC: its tables are the server's
// tables and views, named "schema.table" (each part exact, as the server
// spells it; a name without a schema is looked up on the server's search
// path). It has no stored queries and takes no schema changes; Execute
// sends the statement to the server as it is. Each write is one server
// transaction (a savepoint inside BeginTrans), so a failed one leaves
// nothing behind. Failed calls give 3146 with the driver's messages as the
// error's causes; a connection that cannot be made gives 3151.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/odbc/client.h"
#include "platform/jet/odbc/values.h"
#include "platform/jet/seam/engine.h"

namespace jet::odbc {

// A table of the server: its schema ("" when not given) and name.
struct TableName {
    std::string schema;
    std::string table;
    std::string Shown() const { return schema.empty() ? table : schema + "." + table; }
    // The name in SQL: each part a quoted identifier.
    std::string Quoted() const;
};
// "dbo.Ordrar" → {"dbo", "Ordrar"}; the schema ends at the first '.'.
TableName SplitName(const std::string& name);

class OdbcDatabase : public Database, public std::enable_shared_from_this<OdbcDatabase> {
public:
    OdbcDatabase(const std::string& connect, bool readOnly);

    // The server's table (as its catalogue spells it) with its columns and
    // primary key columns in key order; 3011 when there is none.
    struct TableDescription {
        TableName name;
        std::vector<ServerColumn> columns;
        std::vector<int> key;  // column indexes
    };
    TableDescription Describe(const std::string& name);
    Connection& Server();
    // Runs write (its statements) as one server transaction, or inside a
    // savepoint within BeginTrans; on failure the server keeps nothing of it.
    void Write(const std::function<void()>& write);

    // ---- Database ----
    void Close() override;
    bool IsClosed() const override { return connection_ == nullptr; }
    const std::string& Path() const override { return shown_; }
    bool ReadOnly() const override { return readOnly_; }
    std::vector<ObjectInfo> Tables() override;
    std::vector<ObjectInfo> Queries() override { return {}; }
    bool FindTable(const std::string& name, ObjectInfo* out) override;
    bool FindQuery(const std::string&, ObjectInfo*) override { return false; }
    std::vector<FieldInfo> FieldsOf(const std::string& name) override;
    long RowCount(const std::string& name) override;
    std::vector<IndexInfo> IndexesOf(const std::string& name) override;
    void AppendLink(const std::string&, long, const std::string&, const std::string&) override { Unsupported(); }
    void RefreshLink(const std::string&, const std::string&, const std::string&) override { Unsupported(); }
    void DeleteTable(const std::string&) override { Unsupported(); }
    void RenameTable(const std::string&, const std::string&) override { Unsupported(); }
    void CreateQuery(const std::string&, const std::string&) override { Unsupported(); }
    void DeleteQuery(const std::string&) override { Unsupported(); }
    void RenameQuery(const std::string&, const std::string&) override { Unsupported(); }
    void SetQuerySQL(const std::string&, const std::string&) override { Unsupported(); }
    long Execute(const std::string& sql, bool failOnError) override;
    std::shared_ptr<Cursor> OpenCursor(const std::string& source) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() override;
    int TransactionDepth() const override { return depth_; }

private:
    [[noreturn]] static void Unsupported() { Fail(kErrNotSupportedForObject); }
    // The server's spelling of the table: exact, else the one that matches
    // without letter case; false when there is none.
    bool Resolve(const std::string& name, TableName* out);
    void Run(const std::string& sql);

    std::unique_ptr<Connection> connection_;
    std::string shown_;
    bool readOnly_;
    int depth_ = 0;
};

}  // namespace jet::odbc
