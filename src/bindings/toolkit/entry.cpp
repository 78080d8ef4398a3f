#include "bindings/toolkit/entry.hpp"

#include <deque>
#include <mutex>
#include <string_view>

namespace tarvelo::py {

std::string text_signature(const char* name, const std::vector<Param>& params, const char* self_name) {
    std::string out = std::string(name) + "(";
    bool first = true;
    auto separate = [&] {
        if (!first) out += ", ";
        first = false;
    };
    if (self_name) {
        separate();
        out += self_name;
    }
    bool keyword_only = false;
    for (const Param& p : params) {
        separate();
        if (p.keyword_only && !keyword_only) {
            keyword_only = true;
            out += "*, ";
        }
        out += p.name;
        if (p.optional && p.default_text) {
            out += "=";
            out += p.default_text;
        }
    }
    return out + ")";
}

namespace detail {

bool same_signature(const Signature& a, const char* name, std::initializer_list<Param> params) {
    if (std::string_view(a.name) != name || a.params.size() != params.size()) return false;
    std::size_t i = 0;
    for (const Param& p : params) {
        const Param& q = a.params[i++];
        if (std::string_view(p.name) != q.name || p.optional != q.optional || p.keyword_only != q.keyword_only)
            return false;
    }
    return true;
}

// The method tables point into these texts for the life of the process, so
// they are never freed; the list keeps them reachable (a deque never moves its
// elements), which also keeps LeakSanitizer from reporting them.
const char* entry_doc(const char* name, std::initializer_list<Param> params, const char* self_name, const char* doc) {
    static auto* texts = new std::deque<std::string>;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return texts->emplace_back(text_signature(name, std::vector<Param>(params), self_name) + "\n--\n\n" + doc).c_str();
}

}  // namespace detail
}  // namespace tarvelo::py
