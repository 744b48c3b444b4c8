#include "url/RegistrableDomain.h"

#include "text/StringOrder.h"

#include <libpsl.h>

#include <cstdlib>

namespace ostra {

namespace {

const psl_ctx_t* publicSuffixList()
{
    // Loaded once per process and never freed: lookups on it are read-only
    // and safe from any thread.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

std::optional<std::string> registrableDomain(std::string_view host)
{
    std::string name(host);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    const psl_ctx_t* list = publicSuffixList();
    if (!list)
        return std::nullopt;

    // The list holds lower-case names; libpsl folds non-ASCII case when it
    // can, else ASCII folding is the best there is.
    char* lowered = nullptr;
    std::string folded;
    if (psl_str_to_utf8lower(name.c_str(), "utf-8", nullptr, &lowered) == PSL_SUCCESS && lowered) {
        folded = lowered;
        psl_free_string(lowered);
    } else {
        folded = asciiLower(name);
    }
    const char* domain = psl_registrable_domain(list, folded.c_str());
    if (!domain)
        return std::nullopt;
    return std::string(domain);
}

} // namespace ostra
