#include "platform/jet/access/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/jet/access/table.h"
#include "platform/jet/pages/ace_encryption.h"
#include "platform/jet/pages/header_password.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {
namespace {

std::string Utf8(const VARIANT& v) {
    return v.vt == VT_BSTR ? Utf8FromBstr(v.bstrVal) : std::string();
}

int32_t Long(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4: return v.lVal;
        case VT_I2: return v.iVal;
        case VT_UI1: return v.bVal;
        default: return 0;
    }
}

// A memory file holding the pages of the encrypted file `fd` decrypted,
// its page 0 saying that they are stored plainly.
int DecryptedCopy(int fd, const access::AceEncryption& key, off_t size, const std::string& path) {
    int copy = ::memfd_create("tarnwick-decrypted", MFD_CLOEXEC);
    if (copy < 0) Fail(kErrCannotOpenFile, path);
    try {
        std::vector<uint8_t> page(4096);
        for (off_t at = 0; at < size; at += 4096) {
            if (::pread(fd, page.data(), page.size(), at) != 4096) throw JetError(kErrDiskIo, Message(kErrDiskIo));
            if (at == 0) {
                access::Put32(page.data() + 0x3E, access::kPlainDatabaseKey);
            } else {
                key.DecryptPage(static_cast<uint32_t>(at / 4096), page.data(), page.size());
            }
            if (::pwrite(copy, page.data(), page.size(), at) != 4096) throw JetError(kErrDiskIo, Message(kErrDiskIo));
        }
    } catch (...) {
        ::close(copy);
        throw;
    }
    return copy;
}

// The number of a system table's column; a table without it is no
// catalogue this store reads (3343).
int ColumnNumber(const std::vector<FieldInfo>& fields, const char* name, const std::string& path) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (EqualsIgnoringCase(fields[i].name, name)) return static_cast<int>(i);
    Fail(kErrNotDatabase, path);
}

}  // namespace

std::shared_ptr<AccessFile> AccessFile::Open(const std::string& path, const std::string& password, bool readOnly) {
    // Page 0 and the file's size first, so that the page model meets only
    // files that hold at least the pages every database has.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(kErrCannotOpenFile, path);
    unsigned char head[4096] = {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    struct stat st;
    bool statOk = ::fstat(fd, &st) == 0;
    std::shared_ptr<AccessFile> f(new AccessFile());
    f->path_ = path;
    // A file this process may not write opens for reading, as on the
    // engine's own files.
    f->readOnly_ = readOnly || ::access(path.c_str(), W_OK) != 0;
    access::PageZero zero;
    try {
        if (got < 0x80 || !statOk) Fail(kErrNotDatabase, path);
        // Nor may a file nobody may write (the read-only attribute of a
        // Windows client), even to a process that could override its mode.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) f->readOnly_ = true;
        zero = access::ReadPageZero(head, static_cast<size_t>(got), path);
        off_t pageSize = zero.format.pageSize;
        if (st.st_size < pageSize * 3 || st.st_size % pageSize != 0 || got < pageSize) Fail(kErrNotDatabase, path);
        f->version_ = zero.format.versionByte;
        // An encrypted ACE file is read through a plain copy of its pages in
        // memory (never on disk), which the password opens.
        if (access::AceEncryption::IsEncrypted(zero)) {
            access::AceEncryption key(zero, password, path);
            int copy = DecryptedCopy(fd, key, st.st_size, path);
            ::close(fd);
            fd = copy;
            f->encrypted_ = true;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The code page of Jet 3 text: the file's own (1252 when it gives none),
    // unless TARNWICK_JET3_CODEPAGE names another.
    f->codePage_ = zero.codePage ? zero.codePage : 1252;
    if (const char* cp = std::getenv("TARNWICK_JET3_CODEPAGE")) {
        unsigned n = static_cast<unsigned>(std::strtoul(cp, nullptr, 10));
        if (n != 0) f->codePage_ = n;
    }
    // A Jet file's database password guards it in software only.
    try {
        if (f->version_ <= 1) access::CheckPassword(zero, f->codePage_, password);
    } catch (...) {
        ::close(fd);
        throw;
    }
    try {
        f->pages_ = std::make_unique<access::Pager>(fd, path, true);
        // Page 2 holds the table definition of MSysObjects.
        if (f->pages_->Read(2)[0] != 0x02) Fail(kErrNotDatabase, path);
        // Nothing writes the file through this object (link_rewrite.h opens
        // it again): a walk in storage order reads each data and long-value
        // page once, and memory stays the same however large the file.
        f->pages_->SetCacheBytes(kReaderCacheBytes);
    } catch (const JetError&) {
        Fail(kErrNotDatabase, path);
    }
    try {
        f->ReadCatalog();
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Fail(kErrNotDatabase, path);
        throw;
    }
    return f;
}

AccessFile::~AccessFile() {
    tables_.clear();
    pages_.reset();
}

void AccessFile::ReadCatalog() {
    std::shared_ptr<AccessTable> objects = Table("MSysObjects");
    const std::vector<FieldInfo>& fields = objects->Fields();
    auto column = [&](const char* name) { return ColumnNumber(fields, name, path_); };
    int id = column("Id"), parent = column("ParentId"), name = column("Name"), type = column("Type"),
        flags = column("Flags"), database = column("Database"), connect = column("Connect"),
        foreign = column("ForeignName"), properties = column("LvProp");
    RecordValues row;
    std::vector<VARIANT>& values = row.values;
    for (uint32_t address : objects->RecordAddresses()) {
        objects->ReadRecord(address, &values);
        CatalogRow r;
        r.id = Long(values[id]);
        r.parentId = Long(values[parent]);
        r.name = Utf8(values[name]);
        r.type = Long(values[type]);
        r.flags = Long(values[flags]);
        r.hasDatabase = values[database].vt != VT_NULL;
        r.database = Utf8(values[database]);
        r.hasConnect = values[connect].vt != VT_NULL;
        r.connect = Utf8(values[connect]);
        r.foreignName = Utf8(values[foreign]);
        if (values[properties].vt == (VT_ARRAY | VT_UI1)) {
            const SAFEARRAY* a = values[properties].parray;
            r.properties.assign(static_cast<const char*>(a->pvData), a->rgsabound[0].cElements);
        }
        if (r.name == "Tables" && r.type == 3) tablesContainer_ = r.id;
        catalog_.push_back(std::move(r));
    }
}

const std::vector<QueryRow>& AccessFile::QueryRows() {
    if (queriesRead_ || FindObject("MSysQueries", false) == nullptr) return queryRows_;
    std::vector<QueryRow> rows;  // kept only when every row reads
    std::shared_ptr<AccessTable> t = Table("MSysQueries");
    const std::vector<FieldInfo>& fields = t->Fields();
    auto column = [&](const char* name) { return ColumnNumber(fields, name, path_); };
    int object = column("ObjectId"), attribute = column("Attribute"), name1 = column("Name1"),
        name2 = column("Name2"), expression = column("Expression"), flag = column("Flag");
    RecordValues row;
    std::vector<VARIANT>& values = row.values;
    for (uint32_t address : t->RecordAddresses()) {
        t->ReadRecord(address, &values);
        QueryRow q;
        q.objectId = Long(values[object]);
        q.attribute = Long(values[attribute]);
        q.name1 = Utf8(values[name1]);
        q.name2 = Utf8(values[name2]);
        q.expression = Utf8(values[expression]);
        q.hasFlag = values[flag].vt != VT_NULL;
        q.flag = Long(values[flag]);
        rows.push_back(std::move(q));
    }
    queryRows_ = std::move(rows);
    queriesRead_ = true;
    return queryRows_;
}

short AccessFile::ComplexFieldType(uint32_t complexId) {
    if (!complexRead_) {
        complexRead_ = true;
        if (FindObject("MSysComplexColumns", false) != nullptr) {
            // The templates of the complex types, by catalogue Id.
            static const std::pair<const char*, short> kTemplates[] = {
                {"MSysComplexType_Attachment", kDaoAttachment}, {"MSysComplexType_UnsignedByte", kDaoComplexByte},
                {"MSysComplexType_Short", kDaoComplexInteger},   {"MSysComplexType_Long", kDaoComplexLong},
                {"MSysComplexType_IEEESingle", kDaoComplexSingle}, {"MSysComplexType_IEEEDouble", kDaoComplexDouble},
                {"MSysComplexType_GUID", kDaoComplexGuid},       {"MSysComplexType_Decimal", kDaoComplexDecimal},
                {"MSysComplexType_Text", kDaoComplexText},
            };
            std::map<int32_t, short> byTemplate;
            for (const CatalogRow& r : catalog_)
                for (const auto& [name, type] : kTemplates)
                    if (r.type == 1 && EqualsIgnoringCase(r.name, name)) byTemplate[r.id] = type;
            std::shared_ptr<AccessTable> t = Table("MSysComplexColumns");
            const std::vector<FieldInfo>& fields = t->Fields();
            int id = ColumnNumber(fields, "ComplexID", path_), kind = ColumnNumber(fields, "ComplexTypeObjectID", path_);
            RecordValues row;
            for (uint32_t address : t->RecordAddresses()) {
                t->ReadRecord(address, &row.values);
                auto it = byTemplate.find(Long(row.values[static_cast<size_t>(kind)]));
                if (it != byTemplate.end()) complexTypes_[static_cast<uint32_t>(Long(row.values[static_cast<size_t>(id)]))] = it->second;
            }
        }
    }
    auto it = complexTypes_.find(complexId);
    return it == complexTypes_.end() ? 0 : it->second;
}

const CatalogRow* AccessFile::FindObject(const std::string& name, bool queries) const {
    for (const CatalogRow& r : catalog_) {
        bool isQuery = r.type == 5;
        bool isTable = r.parentId == tablesContainer_ && (r.type == 1 || r.type == 4 || r.type == 6);
        if ((queries ? isQuery : isTable) && EqualsIgnoringCase(r.name, name)) return &r;
    }
    return nullptr;
}

std::shared_ptr<AccessTable> AccessFile::Table(const std::string& name) {
    std::string key = AsciiLower(name);
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second;
    // The catalogue row gives the table definition's page (MSysObjects'
    // own is page 2).
    unsigned long page = 0;
    std::string shown = name;
    if (EqualsIgnoringCase(name, "MSysObjects")) {
        page = 2;
        shown = "MSysObjects";
    } else if (const CatalogRow* r = FindObject(name, false); r && r->type == 1) {
        page = static_cast<unsigned long>(r->id) & 0x00FFFFFFu;
        shown = r->name;
    }
    if (page == 0) Fail(kErrInputTableNotFound, name);
    const CatalogRow* row = FindObject(shown, false);
    auto t = std::make_shared<AccessTable>(this, static_cast<uint32_t>(page), shown, row ? row->properties : std::string());
    tables_[key] = t;
    return t;
}

}  // namespace jet
