// Connection strings as ADO reads them: key=value pairs separated by ";",
// keys without letter case and with blanks around them ignored, values in
// double or single quotes when they hold ";" or blanks (the enclosing quote
// doubled inside), "==" for "=" in a key. A repeated key: the last wins.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ado {

class ConnectionString {
public:
    // Parses the text; false (with a reason) for a malformed string.
    bool Parse(const std::string& text, std::string* error);

    // The value of a key ("" when absent); keys compare without case.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

    // The string again, values quoted where needed.
    std::string Format() const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace ado
