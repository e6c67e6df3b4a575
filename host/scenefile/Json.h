// A small JSON reader for the scene files: values keep their order and the
// line where they start, so that messages can point at them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vhost {
namespace json {

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    bool whole = false;            // a number written as digits alone
    const char* unheld = nullptr;  // why a double cannot hold the number written, which `string` then holds
    std::string string;
    std::vector<Value> array;
    std::vector<std::pair<std::string, Value>> object;  // in file order
    int line = 0;

    const Value* find(const std::string& key) const {
        for (const auto& kv : object)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    static const char* typeName(Type t);
};

// Parses a whole document. On failure returns false and sets `error` to
// "line L, column C: what". `parsed` (optional) is told of the bytes read
// since it was last told, every few hundred kilobytes and at the end.
bool parse(const std::string& text, Value* out, std::string* error,
           const std::function<void(size_t bytes)>& parsed = {});

}  // namespace json
}  // namespace vhost
