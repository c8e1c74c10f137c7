// Errors inside the database engine. An engine failure is a JetError: the
// error number (the Jet numbering), a description that names the object,
// and the class of the object that raised it. The object layers turn it
// into a failing HRESULT and their error collection; it never crosses them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace jet {

// Jet error numbers used by the engine.
enum ErrorNumber : long {
    kErrOutOfMemory = 7,
    kErrInvalidArgument = 3001,
    kErrTooManyTransactions = 3003,
    kErrTableExists = 3010,
    kErrTooManyTables = 3014,
    kErrObjectNotFound = 3011,
    kErrObjectExists = 3012,
    kErrFieldNotFound = 3018,
    kErrUpdateWithoutEdit = 3020,
    kErrNoCurrentRecord = 3021,
    kErrDuplicateKey = 3022,
    kErrFileNotFound = 3024,
    kErrReadOnly = 3027,
    kErrNotValidPassword = 3031,
    kErrCommitWithoutBegin = 3034,
    kErrDiskIo = 3043,
    kErrRecordTooLarge = 3047,
    kErrInvalidPath = 3044,
    kErrFileInUse = 3045,
    kErrCannotOpenFile = 3051,
    kErrNullInIndex = 3058,
    kErrInvalidFileName = 3055,
    kErrNotSupportedOnLink = 3057,
    kErrTooFewParameters = 3061,
    kErrCannotExecuteSelect = 3065,
    kErrSyntaxInExpression = 3075,
    kErrInputTableNotFound = 3078,
    kErrUndefinedFunction = 3085,
    kErrInvalidName = 3125,
    kErrUnknownInsertField = 3127,
    kErrInvalidStatement = 3129,
    kErrSyntaxFrom = 3131,
    kErrSyntaxInsert = 3134,
    kErrSyntaxSelect = 3141,
    kErrSyntaxUpdate = 3144,
    kErrInvalidBookmark = 3159,
    kErrFieldTooSmall = 3163,
    kErrRecordDeleted = 3167,
    kErrIsamNotFound = 3170,
    kErrLocked = 3218,
    kErrInvalidOperation = 3219,
    kErrLockedByUser = 3260,
    kErrDatabaseTooLarge = 3183,
    kErrInTransaction = 3246,
    kErrNotSupportedForObject = 3251,
    kErrItemNotFound = 3265,
    kErrExternalFormat = 3274,
    kErrSyntaxCreateTable = 3290,
    kErrSyntaxFieldDef = 3292,
    kErrRequired = 3314,
    kErrValidationRule = 3317,
    kErrNotDatabase = 3343,
    kErrValuesCount = 3346,
    kErrNumericOverflow = 3349,
    kErrQueryTooComplex = 3360,
    kErrAppendDuplicate = 3367,
    kErrObjectInvalid = 3420,
    kErrConversion = 3421,
    kErrEmptyTextFile = 3440,
    kErrIsamCannotUpdate = 3616,
    kErrIsamCannotDelete = 3617,
    kErrOdbcCallFailed = 3146,
    kErrOdbcConnectFailed = 3151,
    kErrRelatedRecordsExist = 3200,
    kErrRelatedRecordRequired = 3201,
    kErrDatabaseExists = 3204,
    kErrTableNotExists = 3376,
    kErrTypeMismatchCriteria = 3464,
};

// An error raised below the engine that led to a JetError (an ODBC
// driver's or a database server's): the error collection lists the causes
// before the engine's own error.
struct ErrorCause {
    long number = 0;  // the server's or driver's own number
    std::string description;
    std::string source;
};

class JetError : public std::exception {
public:
    JetError(long number, std::string description, std::string source = "DAO.Database",
             std::vector<ErrorCause> causes = {})
        : number_(number), description_(std::move(description)), source_(std::move(source)),
          causes_(std::move(causes)) {}
    long Number() const { return number_; }
    const std::string& Description() const { return description_; }
    const std::string& Source() const { return source_; }
    const std::vector<ErrorCause>& Causes() const { return causes_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    long number_;
    std::string description_;
    std::string source_;
    std::vector<ErrorCause> causes_;
};

// The engine's message for an error number, with each '|' in it replaced
// by the next argument (UTF-8).
std::string Message(long number, const std::string& a = "", const std::string& b = "");

// Throws the error with its standard message.
[[noreturn]] void Fail(long number, const std::string& a = "", const std::string& b = "");

}  // namespace jet
