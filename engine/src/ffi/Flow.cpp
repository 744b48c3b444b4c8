// Flows as the application reads them.

#include "ffi/Boundary.h"
#include "ffi/ImportedFlows.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

using ostra::flow::Flow;

const Flow* get(const ostra_flow* handle)
{
    return handle ? handle->flow.get() : nullptr;
}

// A plain value of the flow, or the neutral value without one.
template <class R>
R read(const ostra_flow* handle, R (Flow::*member)() const)
{
    const Flow* f = get(handle);
    return f ? (f->*member)() : R {};
}

ostra_optional_bytes optionalText(const std::optional<std::string>& text)
{
    if (!text)
        return ostra_optional_bytes {false, ostra::noBytes()};
    return ostra_optional_bytes {true, ostra::makeBytes(*text)};
}

ostra_boxed_str optionalString(const std::optional<std::string>& text)
{
    return text ? ostra::boxString(*text) : ostra::noString();
}

ostra_process_property textProperty(const std::optional<std::string>& text)
{
    ostra_process_property property {-1, nullptr, 0};
    if (!text)
        return property;
    auto* copy = static_cast<uint8_t*>(std::malloc(text->size() + 1));
    if (!copy)
        return property;
    std::memcpy(copy, text->data(), text->size());
    copy[text->size()] = 0;
    property.ptr = copy;
    property.len = text->size();
    return property;
}

} // namespace

extern "C" {

void ostra_flow_free(ostra_flow* flow)
{
    delete flow;
}

static_assert(sizeof(ostra_flow) <= sizeof(ostra_handle_room) && alignof(ostra_flow) <= alignof(ostra_handle_room));

ostra_flow* ostra_flow_move_into(ostra_flow* flow, ostra_handle_room* room)
{
    if (!room)
        return nullptr;
    // None stays none: an empty handle, which every function reads as none.
    auto* placed = new (static_cast<void*>(room->words)) ostra_flow {flow ? std::move(flow->flow) : nullptr};
    delete flow;
    return placed;
}

void ostra_flow_end_in_room(ostra_flow* flow)
{
    if (flow)
        flow->~ostra_flow();
}

ostra_uuid ostra_flow_get_id(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    return f ? ostra::flow::toFfi(f->id()) : ostra_uuid {};
}

ostra_flow_number ostra_flow_get_number(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    auto number = f ? f->number() : std::nullopt;
    return number ? ostra_flow_number {true, *number} : ostra_flow_number {false, 0};
}

void ostra_flow_set_number(ostra_flow* flow, int64_t number)
{
    if (flow && flow->flow)
        flow->flow->setNumber(number);
}

ostra_flow_call_id ostra_flow_get_call_id(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    auto id = f ? f->callId() : std::nullopt;
    return id ? ostra_flow_call_id {true, ostra::flow::toFfi(*id)} : ostra_flow_call_id {false, ostra_uuid {}};
}

bool ostra_flow_is_starred(const ostra_flow* flow)
{
    return read(flow, &Flow::isStarred);
}

void ostra_flow_set_starred(ostra_flow* flow, bool starred)
{
    if (flow && flow->flow)
        flow->flow->setStarred(starred);
}

ostra_optional_bytes ostra_flow_get_notes(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra_optional_bytes {false, ostra::noBytes()}, [&] {
        const Flow* f = get(flow);
        return optionalText(f ? f->notes() : std::nullopt);
    });
}

ostra_optional_bytes ostra_flow_get_error(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra_optional_bytes {false, ostra::noBytes()}, [&] {
        const Flow* f = get(flow);
        return optionalText(f ? f->error() : std::nullopt);
    });
}

bool ostra_flow_is_rules_modified(const ostra_flow* flow)
{
    return read(flow, &Flow::isRulesModified);
}

ostra_boxed_str ostra_flow_get_original_alt_svc(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const Flow* f = get(flow);
        return optionalString(f ? f->originalAltSvc() : std::nullopt);
    });
}

bool ostra_flow_is_upgrade_requested(const ostra_flow* flow)
{
    return read(flow, &Flow::isUpgradeRequested);
}

uint32_t ostra_flow_get_server_tls_version(const ostra_flow* flow)
{
    return read(flow, &Flow::serverTlsVersion);
}

uint64_t ostra_flow_get_request_time(const ostra_flow* flow)
{
    return read(flow, &Flow::requestTimeNanos);
}

uint64_t ostra_flow_get_response_time(const ostra_flow* flow)
{
    return read(flow, &Flow::responseTimeNanos);
}

int64_t ostra_flow_get_duration(const ostra_flow* flow)
{
    return read(flow, &Flow::durationNanos);
}

int64_t ostra_flow_get_transaction_duration(const ostra_flow* flow)
{
    return read(flow, &Flow::transactionDurationNanos);
}

int64_t ostra_flow_get_request_duration(const ostra_flow* flow)
{
    return read(flow, &Flow::requestDurationNanos);
}

int64_t ostra_flow_get_response_duration(const ostra_flow* flow)
{
    return read(flow, &Flow::responseDurationNanos);
}

int64_t ostra_flow_get_total_transferred_size(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    if (!f)
        return 0;
    // Each way may be as large as 64 bits hold (an imported file's figures).
    int64_t total = 0;
    return __builtin_add_overflow(f->uploaded(), f->downloaded(), &total) ? std::numeric_limits<int64_t>::max() : total;
}

int64_t ostra_flow_get_upload_transferred_size(const ostra_flow* flow)
{
    return read(flow, &Flow::uploaded);
}

int64_t ostra_flow_get_download_transferred_size(const ostra_flow* flow)
{
    return read(flow, &Flow::downloaded);
}

int64_t ostra_flow_get_request_decompressed_size(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, int64_t {0}, [&] {
        const Flow* f = get(flow);
        return f ? f->requestDecompressedSize() : 0;
    });
}

int64_t ostra_flow_get_response_decompressed_size(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, int64_t {0}, [&] {
        const Flow* f = get(flow);
        return f ? f->responseDecompressedSize() : 0;
    });
}

uint32_t ostra_flow_get_client_type(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    return f && !f->client().isLocal ? 1 : 0;
}

ostra_process_property ostra_flow_get_process_info(const ostra_flow* flow, uint32_t kind)
{
    return ostra::guarded(nullptr, ostra_process_property {-1, nullptr, 0}, [&] {
        const Flow* f = get(flow);
        if (!f)
            return ostra_process_property {-1, nullptr, 0};
        const auto& client = f->client();
        switch (kind) {
        case 0:
            return ostra_process_property {client.pid, nullptr, 0};
        case 1:
            return textProperty(client.processName);
        case 2:
            return textProperty(client.processPath);
        case 3:
            return ostra_process_property {client.rootPid, nullptr, 0};
        case 4:
            return textProperty(client.rootProcessName);
        case 5:
            return textProperty(client.rootProcessPath);
        default:
            return ostra_process_property {-1, nullptr, 0};
        }
    });
}

void ostra_process_property_free(ostra_process_property* property)
{
    if (!property)
        return;
    std::free(const_cast<uint8_t*>(property->ptr));
    property->ptr = nullptr;
    property->len = 0;
}

ostra_boxed_str ostra_flow_get_source_addr(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const Flow* f = get(flow);
        return ostra::boxString(f ? f->client().sourceAddr : std::string());
    });
}

ostra_client_texts ostra_flow_get_client_texts(const ostra_flow* flow)
{
    ostra_client_texts texts {};
    const Flow* f = get(flow);
    if (!f)
        return texts;
    // The shared client is resolved once and kept: the views stay valid.
    const auto& client = f->client();
    texts.is_local = client.isLocal;
    texts.source_ip = ostra::strRef(client.sourceIp);
    texts.process_name = ostra::strRef(client.processName);
    texts.process_path = ostra::strRef(client.processPath);
    texts.root_process_name = ostra::strRef(client.rootProcessName);
    texts.root_process_path = ostra::strRef(client.rootProcessPath);
    return texts;
}

ostra_boxed_str ostra_flow_get_source_ip(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const Flow* f = get(flow);
        return ostra::boxString(f ? f->client().sourceIp : std::string());
    });
}

ostra_boxed_str ostra_flow_get_destination_addr(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const Flow* f = get(flow);
        return optionalString(f ? f->destinationAddr() : std::nullopt);
    });
}

ostra_boxed_str ostra_flow_get_destination_ip(const ostra_flow* flow)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const Flow* f = get(flow);
        return optionalString(f ? f->destinationIp() : std::nullopt);
    });
}

} // extern "C"

namespace ostra::ffi {

ostra_imported_flow_vec makeImportedFlowVec(std::vector<std::shared_ptr<flow::Flow>> flows)
{
    ostra_imported_flow_vec vec {nullptr, 0, 0};
    if (flows.empty())
        return vec;
    // Zeroed, so that a failed allocation half-way frees what was made.
    vec.ptr = new ostra_flow*[flows.size()]();
    vec.cap = flows.size();
    try {
        for (size_t i = 0; i < flows.size(); ++i) {
            vec.ptr[i] = new ostra_flow {std::move(flows[i])};
            vec.len = i + 1;
        }
    } catch (...) {
        ostra_archive_imported_flow_vec_free(&vec);
        throw;
    }
    return vec;
}

} // namespace ostra::ffi

ostra_flow* ostra_flow_clone(const ostra_flow* flow)
{
    if (!flow || !flow->flow)
        return nullptr;
    return new ostra_flow {flow->flow};
}

ostra_message* ostra_flow_get_request_message(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    auto message = f ? f->request() : nullptr;
    return message ? ostra::http::makeMessageHandle(std::move(message)) : nullptr;
}

ostra_message* ostra_flow_get_response_message(const ostra_flow* flow)
{
    const Flow* f = get(flow);
    auto message = f ? f->response() : nullptr;
    return message ? ostra::http::makeMessageHandle(std::move(message)) : nullptr;
}

void ostra_archive_imported_flow_vec_free(ostra_imported_flow_vec* vec)
{
    if (!vec)
        return;
    for (size_t i = 0; i < vec->len && vec->ptr; ++i)
        delete vec->ptr[i];
    delete[] vec->ptr;
    *vec = {nullptr, 0, 0};
}
