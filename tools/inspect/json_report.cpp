/*
 * Turns a gathered Report into a single line of JSON. Byte strings from the report pass through
 * text(), which makes them UTF-8, and absent values become null, so that a reader finds the same
 * members whether or not they apply. Small builders turn a file, a value and the run into objects;
 * the rest is built in jsonReport(), which finally moves the finished parts into one ordered
 * document and serialises it.
 */
#include "json_report.hpp"

#include <nlohmann/json.hpp>

#include "display.hpp"

namespace kestrin::inspect {
namespace {

// Members in the documented order.
using Json = nlohmann::ordered_json;

// dump() throws on a string that is not valid UTF-8, so bytes from outside have to come through
// here. Members put in without it, such as kind and placeholder, must already be valid.
Json text(std::string_view bytes) { return latin1ToUtf8(bytes); }

template <class T>
Json orNull(const std::optional<T>& value) {
    // Null stands for absence only: an optional holding 0 gives 0. Both arms are Json since the
    // conditional needs a common type.
    return value ? Json(*value) : Json(nullptr);
}
Json textOrNull(const std::optional<std::string>& value) { return value ? text(*value) : Json(nullptr); }
// Unlike the overload above, an empty string counts as absent: "" gives null here, while an
// optional holding "" gives "".
Json textOrNull(const std::string& value) { return value.empty() ? Json(nullptr) : text(value); }

Json fileJson(const FileReport& file) {
    // The braces become an object because each element is a pair starting with a string; one
    // element of another shape would make the whole an array.
    return Json{{"file", file.file},
                {"name", text(file.name)},
                {"host_path", textOrNull(file.hostPath)},
                {"opened", file.opened},
                {"size", orNull(file.size)},
                {"error", textOrNull(file.error)},
                {"place", textOrNull(file.place)},
                {"used", file.used},
                {"link_target", textOrNull(file.linkTarget)},
                {"written_in_place", file.writtenInPlace}};
}

Json valueJson(const ValueReport& value) {
    // An integer stays a JSON number and everything else is taken as a string; an alternative of
    // another type would throw here.
    Json decoded = std::holds_alternative<std::int64_t>(value.value) ? Json(std::get<std::int64_t>(value.value))
                                                                     : text(std::get<std::string>(value.value));
    return Json{{"name", value.name},
                {"file", value.file},
                {"line", orNull(value.line)},
                {"text", textOrNull(value.text)},
                {"offset", orNull(value.offset)},
                {"size", value.raw ? Json(value.raw->size()) : Json(nullptr)},
                {"raw", value.raw ? Json(hex(*value.raw, "")) : Json(nullptr)},
                {"value", std::move(decoded)},
                {"meaning", textOrNull(value.meaning)}};
}

Json runJson(const RunReport& run) {
    Json lines = Json::array();
    for (const auto& line : run.stdoutLines) lines.push_back(text(line));
    Json output = nullptr;
    if (run.output)
        output = Json{{"name", text(run.output->name)},
                      {"host_path", textOrNull(run.output->hostPath)},
                      {"lines", run.output->lines},
                      {"bytes", run.output->bytes}};
    // Verdicts other than normal and stop are reported as reaches-master, so a new one needs its
    // own case.
    const char* result = run.result == Verdict::normal ? "normal"
                         : run.result == Verdict::stop ? "stop"
                                                       : "reaches-master";
    return Json{{"result", result},
                {"exit_code", orNull(run.exitCode)},
                {"stdout", std::move(lines)},
                {"stderr", textOrNull(run.stderrLine)},
                {"stopped_at", orNull(run.stoppedAt)},
                {"output", std::move(output)}};
}

}  // namespace

std::string jsonReport(const Report& report) {
    Json files = Json::array();
    for (const auto& file : report.files) files.push_back(fileJson(file));
    Json values = Json::array();
    for (const auto& value : report.values) values.push_back(valueJson(value));
    Json packers = Json::array();
    // The one-character key is made a string first; put in as a char it would come out as a
    // number.
    for (const auto& p : report.packers)
        packers.push_back(Json{{"entry", p.entry},
                               {"line", p.line},
                               {"text", text(p.text)},
                               {"key", text(std::string(1, p.key))},
                               {"name", text(p.name)}});
    Json userRecord = nullptr;
    if (report.userRecord) {
        const UserRecordReport& r = *report.userRecord;
        userRecord = Json{{"number", r.number},
                          {"offset", r.offset},
                          {"length", r.length},
                          {"file_size", orNull(r.fileSize)},
                          {"bytes_read", r.bytesFromFile},
                          {"past_end", r.pastEnd}};
    }
    Json fields = Json::array();
    for (const auto& f : report.fields)
        fields.push_back(Json{{"placeholder", f.placeholder}, {"width", f.width}, {"text", text(f.text)}});
    Json warnings = Json::array();
    for (const auto& w : report.warnings)
        warnings.push_back(Json{{"kind", w.kind},
                                {"file", w.file},
                                {"name", text(w.name)},
                                {"line", orNull(w.line)},
                                {"also_on_lines", w.alsoOnLines},
                                {"offset", orNull(w.offset)},
                                {"message", text(w.message)}});

    const Json document{{"format", "kestrin-inspect"},         {"format_version", kJsonFormatVersion},
                        {"version", report.version},           {"directory", text(report.directory)},
                        {"master", textOrNull(report.master)}, {"answered", orNull(report.answered)},
                        {"files", std::move(files)},           {"values", std::move(values)},
                        {"packers", std::move(packers)},       {"user_record", std::move(userRecord)},
                        {"fields", std::move(fields)},         {"warnings", std::move(warnings)},
                        {"run", runJson(report.run)}};
    // Without an indent dump() breaks no lines, and line feeds inside strings are escaped, so the
    // one added here is the only one.
    return document.dump() + '\n';
}

}  // namespace kestrin::inspect
