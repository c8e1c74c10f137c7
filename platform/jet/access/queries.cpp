/*
 * Rebuilds the SQL text and DAO type of a stored query from its rows. BuildStoredQuery trims the
 * texts, sorts the rows by attribute and gives Builder pointers to them; Builder then picks rows
 * by attribute, and Sql() puts the clauses together in the order the query's type calls for.
 * ReadStoredQuery takes the same path, fed with one object's rows from the file. Builder owns no
 * rows, so the trimmed vector must stay alive and unresized while it is used.
 */
#include "platform/jet/access/queries.h"

#include <algorithm>
#include <vector>

#include "platform/jet/access/file.h"

namespace jet {
namespace {

// The attribute number of a row says which clause it feeds. These are stored values, so they
// cannot be renumbered.
enum Attribute {
    kType = 1, kParameter = 2, kFlag = 3, kRemoteDb = 4, kTable = 5, kColumn = 6, kJoin = 7, kWhere = 8,
    kGroupBy = 9, kHaving = 10, kOrderBy = 11
};
enum StoredType { kSelect = 1, kMakeTable = 2, kAppend = 3, kUpdate = 4, kDelete = 5, kCrosstab = 6, kDdl = 7,
                  kPassThrough = 8, kUnion = 9 };

// Indexed by StoredType: kAppend (3) gives 64. Slots 0 and 1 both give 0, DAO's select type.
const short kDaoTypes[] = {0, 0, 80, 64, 48, 32, 16, 96, 112, 128};

// A name as Access writes it: bare when it is a plain word, else in [ ].
std::string Name(const std::string& n) {
    // Bytes from 0x80 up count as plain, so UTF-8 letters need no brackets; "Order Details", "1st"
    // and an empty name get them.
    bool plain = !n.empty() && !std::isdigit(static_cast<unsigned char>(n[0]));
    for (unsigned char c : n)
        if (!(std::isalnum(c) || c == '_' || c >= 0x80)) plain = false;
    return plain ? n : "[" + n + "]";
}

std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

const char* ParameterType(int flag) {
    switch (flag) {
        case 1: return "Bit";
        case 2: return "Byte";
        case 3: return "Short";
        case 4: return "Long";
        case 5: return "Currency";
        case 6: return "IEEESingle";
        case 7: return "IEEEDouble";
        case 8: return "DateTime";
        case 9: return "Binary";
        case 10: return "Text ( 255 )";
        case 11: return "LongBinary";
        case 12: return "Memo";
        case 15: return "Guid";
        case 16: return "BigInt";
        case 20: return "Decimal";
        default: return "Value";
    }
}

class Builder {
public:
    explicit Builder(std::vector<const QueryRow*> rows) : rows_(std::move(rows)) {}

    // Keeps the order of rows_, which sets the order of columns, tables and sort keys in the SQL.
    std::vector<const QueryRow*> Of(int attribute) const {
        std::vector<const QueryRow*> out;
        for (const QueryRow* r : rows_)
            if (r->attribute == attribute) out.push_back(r);
        return out;
    }
    const QueryRow* First(int attribute) const {
        for (const QueryRow* r : rows_)
            if (r->attribute == attribute) return r;
        return nullptr;
    }

    // The FROM clause: tables with their aliases, joined as the join rows
    // say; conditions between the same two tables are joined with AND.
    std::string From() const {
        // One item of the FROM list: a single table, or a group already joined. A later join finds
        // a group by any name in it.
        struct Part {
            std::vector<std::string> names;  // the aliases or names it covers
            std::string text;
        };
        std::vector<Part> parts;
        for (const QueryRow* t : Of(kTable)) {
            Part p;
            std::string shown = t->name2.empty() ? t->name1 : t->name2;
            p.names.push_back(shown);
            p.text = t->expression.empty() ? Name(t->name1) : "(" + t->expression + ")";
            if (!t->name2.empty()) p.text += " AS " + Name(t->name2);
            parts.push_back(p);
        }
        std::vector<const QueryRow*> joins = Of(kJoin);
        std::vector<bool> used(joins.size(), false);
        for (size_t i = 0; i < joins.size(); ++i) {
            if (used[i]) continue;
            const QueryRow* j = joins[i];
            std::vector<std::string> conditions{j->expression};
            // Only rows naming the two tables in the same order are merged, and the first row's
            // flag sets the join kind.
            for (size_t k = i + 1; k < joins.size(); ++k)
                if (!used[k] && joins[k]->name1 == j->name1 && joins[k]->name2 == j->name2) {
                    conditions.push_back(joins[k]->expression);
                    used[k] = true;
                }
            auto find = [&](const std::string& n) {
                for (size_t p = 0; p < parts.size(); ++p)
                    for (const auto& m : parts[p].names)
                        if (m == n) return static_cast<long>(p);
                return -1L;
            };
            // Looked up afresh for each join, as the erase below shifts the indexes.
            long l = find(j->name1), r = find(j->name2);
            if (l < 0 || r < 0 || l == r) continue;
            const char* kind = j->flag == 2 ? " LEFT JOIN " : j->flag == 3 ? " RIGHT JOIN " : " INNER JOIN ";
            std::string on = conditions[0];
            // Conditions a and b become "(a) AND (b)", so an OR inside one keeps its meaning.
            if (conditions.size() > 1) {
                on = "(";
                on += Join(conditions, ") AND (");
                on += ")";
            }
            Part joined;
            joined.names = parts[static_cast<size_t>(l)].names;
            for (const auto& n : parts[static_cast<size_t>(r)].names) joined.names.push_back(n);
            joined.text = "(";
            joined.text += parts[static_cast<size_t>(l)].text + kind + parts[static_cast<size_t>(r)].text + " ON " + on + ")";
            // Stored before the erase: when r is smaller than l, erasing first would shift l to
            // another part.
            parts[static_cast<size_t>(l)] = joined;
            parts.erase(parts.begin() + r);
        }
        std::vector<std::string> texts;
        for (auto& p : parts) {
            std::string t = p.text;
            // A joined group carries an outer pair of parentheses for nesting, which the finished
            // list does not need. A lone table keeps its text, since the parentheses around a
            // table row's expression must stay.
            if (p.names.size() > 1 && t.size() > 2) t = t.substr(1, t.size() - 2);
            texts.push_back(t);
        }
        std::string out = Join(texts, ", ");
        // An empty external-database row names no other database.
        const QueryRow* remote = First(kRemoteDb);
        if (remote && (!remote->name1.empty() || !remote->expression.empty())) {
            out += " IN '" + remote->name1 + "'";
            if (!remote->expression.empty()) out += "[" + remote->expression + "]";
        }
        return out;
    }

    static std::string Column(const QueryRow* c) {
        return c->name1.empty() ? c->expression : c->expression + " AS " + Name(c->name1);
    }

    // With the default -1, all columns are listed, led by "*" when bit 1 of the flag row is set. A
    // crosstab passes 0 or 2 to get just the columns with that flag, without the star.
    std::string Columns(int crosstabFlag = -1) const {
        std::vector<std::string> out;
        const QueryRow* flags = First(kFlag);
        if (flags && (flags->flag & 1) && crosstabFlag < 0) out.push_back("*");
        for (const QueryRow* c : Of(kColumn))
            if (crosstabFlag < 0 || c->flag == crosstabFlag) out.push_back(Column(c));
        return Join(out, ", ");
    }

    std::string SelectHead() const {
        std::string head;
        // The flags are bits: 48 (16 + 32) with name1 "10" gives "TOP 10 PERCENT ". The closing
        // space lets Columns() follow directly.
        if (const QueryRow* flags = First(kFlag)) {
            if (flags->flag & 2) head += "DISTINCT ";
            if (flags->flag & 8) head += "DISTINCTROW ";
            if (flags->flag & 16) head += "TOP " + flags->name1 + ((flags->flag & 32) ? " PERCENT " : " ");
        }
        return head;
    }

    std::string Tail(bool crosstab) const {
        std::string out;
        if (const QueryRow* w = First(kWhere)) out += "\r\nWHERE " + w->expression;
        std::vector<std::string> group, pivot, order;
        // In a crosstab, a group row with flag 1 is the column heading and goes to PIVOT, not
        // GROUP BY.
        for (const QueryRow* g : Of(kGroupBy)) (crosstab && g->flag == 1 ? pivot : group).push_back(g->expression);
        if (!group.empty()) out += "\r\nGROUP BY " + Join(group, ", ");
        if (const QueryRow* h = First(kHaving)) out += "\r\nHAVING " + h->expression;
        for (const QueryRow* o : Of(kOrderBy))
            order.push_back(o->expression + (o->name1 == "D" || o->name1 == "d" ? " DESC" : ""));
        if (!order.empty()) out += "\r\nORDER BY " + Join(order, ", ");
        if (crosstab) {
            // With no such group row, the heading is taken from the column rows with flag 1, which
            // Sql() leaves out of both its lists.
            if (pivot.empty())
                for (const QueryRow* c : Of(kColumn))
                    if (c->flag == 1) pivot.push_back(c->expression);
            out += "\r\nPIVOT " + Join(pivot, ", ");
        }
        if (const QueryRow* flags = First(kFlag); flags && (flags->flag & 4)) out += "\r\nWITH OWNERACCESS OPTION";
        return out;
    }

    std::string Parameters() const {
        std::vector<std::string> out;
        for (const QueryRow* p : Of(kParameter)) out.push_back(Name(p->name1) + " " + ParameterType(p->flag));
        return out.empty() ? "" : "PARAMETERS " + Join(out, ", ") + ";\r\n";
    }

    std::string Sql() const {
        const QueryRow* type = First(kType);
        int kind = type ? type->flag : kSelect;
        std::string target = type ? type->name1 : "";
        // Stays empty without tables, so that "SELECT 1" gets no bare FROM.
        std::string from = Of(kTable).empty() ? "" : "\r\nFROM " + From();
        switch (kind) {
            case kDdl:
            // These keep the whole statement in the type row; it is returned as stored, with no
            // ';' added.
            case kPassThrough: return type ? type->expression : "";
            case kUnion: {
                std::vector<std::string> parts;
                for (const QueryRow* t : Of(kTable)) parts.push_back(t->expression);
                // The flag 2 keeps the plain UNION, which removes duplicates.
                const QueryRow* flags = First(kFlag);
                std::string sql = Join(parts, (flags && (flags->flag & 2)) ? "\r\nUNION " : "\r\nUNION ALL ");
                std::vector<std::string> order;
                for (const QueryRow* o : Of(kOrderBy))
                    order.push_back(o->expression + (o->name1 == "D" || o->name1 == "d" ? " DESC" : ""));
                if (!order.empty()) sql += "\r\nORDER BY " + Join(order, ", ");
                return sql + ";";
            }
            case kMakeTable:
                return Parameters() + "SELECT " + SelectHead() + Columns() + " INTO " + Name(target) + from + Tail(false) + ";";
            case kAppend: {
                std::vector<std::string> into, values;
                for (const QueryRow* c : Of(kColumn)) {
                    values.push_back(c->expression);
                    // Expressions are taken without Column()'s alias, as the target's column names
                    // are in name2 and go in the INTO list.
                    if (!c->name2.empty()) into.push_back(c->name2);
                }
                std::string sql = Parameters() + "INSERT INTO " + Name(target);
                if (!into.empty()) sql += " ( " + Join(into, ", ") + " )";
                return sql + "\r\nSELECT " + SelectHead() + Join(values, ", ") + from + Tail(false) + ";";
            }
            case kUpdate: {
                std::vector<std::string> sets;
                for (const QueryRow* c : Of(kColumn)) sets.push_back(c->name2 + " = " + c->expression);
                // From() is called directly because UPDATE takes the tables without the FROM
                // keyword, before SET.
                return Parameters() + "UPDATE " + From() + " SET " + Join(sets, ", ") + Tail(false) + ";";
            }
            case kDelete:
                return Parameters() + "DELETE " + SelectHead() + Columns() + from + Tail(false) + ";";
            case kCrosstab:
                // Flag 0 marks the value to TRANSFORM and flag 2 the row side; Tail(true) adds the
                // PIVOT.
                return Parameters() + "TRANSFORM " + Columns(0) + "\r\nSELECT " + SelectHead() + Columns(2) + from +
                       Tail(true) + ";";
            // Type numbers not handled above are read as a select too.
            default:
                return Parameters() + "SELECT " + SelectHead() + Columns() + from + Tail(false) + ";";
        }
    }

private:
    std::vector<const QueryRow*> rows_;
};

}  // namespace

StoredQuery ReadStoredQuery(AccessFile& file, int32_t objectId) {
    std::vector<QueryRow> rows;
    // Rows are copied, so the trimming leaves those held by the file as they are.
    for (const QueryRow& r : file.QueryRows())
        if (r.objectId == objectId) rows.push_back(r);
    return BuildStoredQuery(std::move(rows));
}

StoredQuery BuildStoredQuery(std::vector<QueryRow> trimmed) {
    // Some writers end a text with a zero character; the SQL stops there.
    for (QueryRow& t : trimmed) {
        for (std::string* s : {&t.name1, &t.name2, &t.expression})
            while (!s->empty() && s->back() == '\0') s->pop_back();
    }
    std::vector<const QueryRow*> rows;
    for (const QueryRow& r : trimmed) rows.push_back(&r);
    // A plain sort could reorder columns or sort keys within one attribute.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const QueryRow* a, const QueryRow* b) { return a->attribute < b->attribute; });
    Builder b(rows);
    StoredQuery q;
    const QueryRow* type = b.First(kType);
    int kind = type ? type->flag : kSelect;
    // The range check guards the table lookup: a stored 12 gives 0 instead of reading past the
    // end.
    q.type = kind >= 0 && kind <= 9 ? kDaoTypes[kind] : 0;
    // A select query may have no type row (form and control sources).
    if (!rows.empty()) q.sql = b.Sql();
    return q;
}

}  // namespace jet
