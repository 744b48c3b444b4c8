#include "sessions/BuiltinSessionFlowFilters.h"

#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"
#include "core/handles/Utf8Text.h"

#include <algorithm>
#include <string_view>

namespace vardun {

namespace {

SessionFilterEvaluation answer(bool matches)
{
    return matches ? SessionFilterEvaluation::match() : SessionFilterEvaluation::noMatch();
}

// The request URL, when the flow has one.
const RequestURL* requestURL(const Flow& flow)
{
    const auto& request = flow.request();
    return request ? request->url().get() : nullptr;
}

// Whether `bytes` in lower case are `wanted` (lower case already); nothing
// when they are not all ASCII, which the URL's own texts then decide.
std::optional<bool> asciiLowercaseEquals(std::string_view bytes, const QString& wanted)
{
    if (bytes.size() != static_cast<size_t>(wanted.size()))
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })
                   ? std::optional<bool>(false)
                   : std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80)
            return std::nullopt;
        const char16_t lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        if (lower != wanted[static_cast<qsizetype>(i)].unicode())
            return false;
    }
    return true;
}

// A host filter over a million flows: their URL's bytes are compared where
// they lie, without making each flow's URL and texts (allocation, on every
// flow the first time). `bytesPart` picks the bytes the URL's `part`
// reads, null when it reads none.
template <class BytesPart, class Part>
SessionFilterEvaluation evaluateHost(const Flow& flow, const std::optional<HostBelonging>& belonging,
                                     const QString& wanted, BytesPart bytesPart, Part part)
{
    if (belonging && !belonging->isMatch(flow))
        return SessionFilterEvaluation::noMatch();
    const auto& request = flow.request();
    if (!request)
        return SessionFilterEvaluation::noMatch();
    const Request::HostBytes bytes = request->hostBytes();
    if (!bytes.hasURL)
        return SessionFilterEvaluation::noMatch();
    const std::string_view text = bytesPart(bytes);
    if (!text.data())
        return SessionFilterEvaluation::noMatch();
    if (const auto equal = asciiLowercaseEquals(text, wanted))
        return answer(*equal);
    const RequestURL* url = requestURL(flow);
    if (!url)
        return SessionFilterEvaluation::noMatch();
    const std::optional<QString> value = part(*url);
    return answer(value && *value == wanted);
}

bool isASCII(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the flow reads `bytes` as a text: present, and UTF-8.
bool readsAsText(std::string_view bytes)
{
    return bytes.data() && (isASCII(bytes) || decodeUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Whether the text the flow reads from `bytes` is `wanted`.
bool readsAs(std::string_view bytes, const QString& wanted)
{
    if (isASCII(bytes))
        return QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size())) == wanted;
    return decodeUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())) == wanted;
}

// The flow's application is `wanted`, as Flow::application() would make it
// (the root process's texts, else the process's; "Unknown" without a
// name), from the engine's bytes: without making it, so on any thread and,
// for ASCII texts, without allocating.
bool hasApplication(const Flow::ClientAndHostBytes& bytes, const Application& wanted)
{
    if (!bytes.isLocalClient)
        return false;
    const std::string_view name = readsAsText(bytes.rootProcessName) ? bytes.rootProcessName : bytes.processName;
    if (readsAsText(name) ? !readsAs(name, wanted.name()) : wanted.name() != QLatin1String("Unknown"))
        return false;
    const std::string_view path = readsAsText(bytes.rootProcessPath) ? bytes.rootProcessPath : bytes.processPath;
    if (readsAsText(path))
        return wanted.path() && readsAs(path, *wanted.path());
    return !wanted.path();
}

// Application::isSystemProcess() of the flow's application, the same way.
bool hasSystemProcess(const Flow::ClientAndHostBytes& bytes)
{
    if (!bytes.isLocalClient)
        return false;
    const std::string_view path = readsAsText(bytes.rootProcessPath) ? bytes.rootProcessPath : bytes.processPath;
    return readsAsText(path) && isSystemProcessPath(path);
}

} // namespace

SessionFilterEvaluation StarredFlow::evaluate(const Flow& flow) const
{
    return answer(flow.isStarred());
}

SessionFilterEvaluation BySystemProcess::evaluate(const Flow& flow) const
{
    return answer(hasSystemProcess(flow.clientAndHostBytes()));
}

SessionFilterEvaluation BySimulatorSystemProcess::evaluate(const Flow& flow) const
{
    const auto& application = flow.application();
    return answer(application && application->isSimulatorSystemProcess());
}

SessionFilterEvaluation ByApplication::evaluate(const Flow& flow) const
{
    return answer(hasApplication(flow.clientAndHostBytes(), application_));
}

SessionFilterEvaluation ByClient::evaluate(const Flow& flow) const
{
    return answer(flow.clientIP() == client_);
}

bool HostBelonging::isMatch(const Flow& flow) const
{
    if (const auto* application = applicationValue())
        return hasApplication(flow.clientAndHostBytes(), *application);
    if (const auto* client = clientValue())
        return flow.clientIP() == *client;
    if (isStarred())
        return flow.isStarred();
    return hasSystemProcess(flow.clientAndHostBytes());
}

SessionFilterEvaluation ByRootHost::evaluate(const Flow& flow) const
{
    // As RequestURL::rootHost() picks its text.
    const auto bytesPart = [](const Request::HostBytes& bytes) {
        if (bytes.registrableDomain.data())
            return bytes.registrableDomain;
        return bytes.ipAddress.data() ? bytes.ipAddress : bytes.host;
    };
    return evaluateHost(flow, belonging_, rootHost_, bytesPart, [](const RequestURL& url) { return url.rootHost(); });
}

SessionFilterEvaluation ByHost::evaluate(const Flow& flow) const
{
    return evaluateHost(
        flow, belonging_, host_, [](const Request::HostBytes& bytes) { return bytes.hostPort; },
        [](const RequestURL& url) { return url.hostPort(); });
}

} // namespace vardun
