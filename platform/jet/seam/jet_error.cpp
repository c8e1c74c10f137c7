/*
 * Turns an engine error number into its message text and throws it as an exception. Template holds
 * the fixed wording, in which a '|' marks the place of an object's name or another detail. Message
 * fills those places from its two arguments, and Fail wraps the finished text in a JetError.
 * Nothing is kept between calls, so the text depends on the number and the arguments alone.
 */
#include "platform/jet/seam/jet_error.h"

namespace jet {
namespace {

// Returns a string constant, so there is nothing to free, and the result is not null even for an
// unknown number, because the default case has a text too. The placeholders are filled by
// position: the first '|' takes Message's a and the second takes b. Rewording a message must
// therefore keep the order of its placeholders, or names end up in the wrong place.
const char* Template(long number) {
    switch (number) {
        // The expression service's own errors, raised by functions in SQL.
        case 5: return "Invalid procedure call or argument.";
        // These low numbers have the same values as the kErrVba constants in jet_functions.cpp,
        // which SQL functions report when they fail.
        case 6: return "Overflow.";
        case 7: return "Out of memory.";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case 94: return "Invalid use of Null";
        case 3001: return "Invalid argument.";
        case 3003: return "Could not start transaction; too many transactions already nested.";
        case 3010: return "Table '|' already exists.";
        case 3011: return "The database engine could not find the object '|'. Make sure the object exists and that you spell its name and the path name correctly.";
        case 3012: return "Object '|' already exists.";
        case 3018: return "Could not find field '|'.";
        case 3020: return "Update or CancelUpdate without AddNew or Edit.";
        case 3021: return "No current record.";
        case 3014: return "Cannot open any more tables.";
        case 3022: return "The changes you requested to the table '|' were not successful because they would create duplicate values in the index, primary key, or relationship.";
        case 3024: return "Could not find file '|'.";
        case 3027: return "Cannot update. Database or object is read-only.";
        case 3031: return "Not a valid password.";
        case 3034: return "You tried to commit or rollback a transaction without first beginning a transaction.";
        case 3043: return "Disk or network error.";
        case 3047: return "Record is too large.";
        case 3044: return "'|' is not a valid path. Make sure that the path name is spelled correctly and that you are connected to the server on which the file resides.";
        case 3045: return "Could not use '|'; file already in use.";
        case 3051: return "The database engine cannot open the file '|'. It is already opened exclusively by another user, or you need permission to view its data.";
        case 3055: return "Not a valid file name.";
        case 3057: return "Operation not supported on linked tables.";
        // The detail here is a count, but Message takes only strings, so the caller passes it as
        // text: "2" gives "Expected 2."
        case 3061: return "Too few parameters. Expected |.";
        case 3065: return "Cannot execute a select query.";
        case 3360: return "Query is too complex.";
        case 3075: return "Syntax error in query expression '|'.";
        case 3078: return "The database engine cannot find the input table or query '|'. Make sure it exists and that its name is spelled correctly.";
        case 3085: return "Undefined function '|' in expression.";
        case 3125: return "'|' is not a valid name. Make sure that it does not include invalid characters or punctuation and that it is not too long.";
        case 3127: return "The INSERT INTO statement contains the following unknown field name: '|'. Make sure you have typed the name correctly, and try the operation again.";
        case 3129: return "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.";
        case 3131: return "Syntax error in FROM clause.";
        case 3134: return "Syntax error in INSERT INTO statement.";
        case 3141: return "The SELECT statement includes a reserved word or an argument name that is misspelled or missing, or the punctuation is incorrect.";
        case 3144: return "Syntax error in UPDATE statement.";
        case 3146: return "ODBC--call failed.";
        case 3151: return "ODBC--connection to '|' failed.";
        case 3159: return "Not a valid bookmark.";
        case 3163: return "The field is too small to accept the amount of data you attempted to add. Try inserting or pasting less data.";
        case 3167: return "Record is deleted.";
        case 3170: return "Could not find installable ISAM.";
        case 3183: return "The query cannot be completed. Either the size of the query result is larger than the maximum size of a database (2 GB), or there is not enough temporary storage space on the disk to store the query result.";
        case 3204: return "Database already exists.";
        case 3218: return "Could not update; currently locked.";
        case 3219: return "Invalid operation.";
        case 3246: return "Operation not supported in transactions.";
        case 3251: return "Operation is not supported for this type of object.";
        case 3260: return "Could not update; currently locked by another session on this machine.";
        case 3265: return "Item not found in this collection.";
        case 3274: return "External table is not in the expected format.";
        case 3290: return "Syntax error in CREATE TABLE statement.";
        case 3292: return "Syntax error in field definition.";
        case 3058: return "Index or primary key cannot contain a Null value.";
        case 3200: return "The record cannot be deleted or changed because table '|' includes related records.";
        case 3201: return "You cannot add or change a record because a related record is required in table '|'.";
        // The one template with two placeholders: a is the rule and b is what the rule is set for.
        case 3317: return "One or more values are prohibited by the validation rule '|' set for '|'. Enter a value that the expression for this field can accept.";
        case 3314: return "The field '|' cannot contain a Null value because the Required property for this field is set to True. Enter a value in this field.";
        case 3376: return "Table '|' does not exist.";
        case 3343: return "Unrecognized database format '|'.";
        case 3346: return "Number of query values and destination fields are not the same.";
        case 3349: return "Numeric field overflow.";
        case 3367: return "Cannot append. An object with that name already exists in the collection.";
        case 3420: return "Object invalid or no longer set.";
        case 3421: return "Data type conversion error.";
        case 3440: return "An attempt was made to import or link an empty text file. To import or link a text file, the file must contain data.";
        case 3464: return "Data type mismatch in criteria expression.";
        case 3616: return "Updating data in a linked table is not supported by this ISAM.";
        case 3617: return "Deleting data in a linked table is not supported by this ISAM.";
        // Message recognises this text by its first word and builds the final wording itself.
        // Changing "Reserved" here, or starting another template with it, would break that test.
        default: return "Reserved error (|); there is no message for this error.";
    }
}

}  // namespace

// Copies the template character by character and puts an argument in at each '|'. Only the
// template is searched, so a '|' inside an object's name is copied as it stands. With 3010 and
// "Orders" the result is "Table 'Orders' already exists."; with an empty a the quotes stay and
// enclose nothing. Arguments without a placeholder are dropped, except for an unknown number.
std::string Message(long number, const std::string& a, const std::string& b) {
    std::string t = Template(number);
    std::string out;
    // Counts the placeholders filled so far; it selects a for the first and b after that.
    int used = 0;
    for (char c : t) {
        if (c == '|') {
            out += used == 0 ? (a.empty() && number > 3999 ? std::to_string(number) : a) : b;
            ++used;
        } else {
            out += c;
        }
    }
    // A number without a template gets its text rebuilt from scratch, so that the number itself
    // stands in the parentheses and not the caller's a.
    if (std::string(Template(number)).rfind("Reserved", 0) == 0) {
        out = "Reserved error (" + std::to_string(number) + "); there is no message for this error.";
        // The caller's detail would otherwise be lost, so it follows the sentence: 9999 with "x"
        // ends in "no message for this error. x".
        if (!a.empty()) out += " " + a;
    }
    return out;
}

// The exception gets JetError's default source and an empty list of causes. Code that has causes
// to report, or another source, must construct the JetError itself. Callers such as Refuse in
// crosstab.cpp are declared as not returning and depend on the throw here.
void Fail(long number, const std::string& a, const std::string& b) {
    throw JetError(number, Message(number, a, b));
}

}  // namespace jet
