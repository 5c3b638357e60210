// The service's team agents, managed bots, notes, task export and attachment downloads, and the
// app connections. State lives per service instance; `seed` fills it with a small sample.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>

#include "fake_service.hpp"
#include "route_kit.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;

// A file attached to a task. The bytes are held raw in memory and turned into base64 only when the
// state is saved. A download has to name both the task and the attachment, so `task_id` and `id`
// are matched as a pair.
struct Attachment {
  std::string task_id;
  std::string id;
  std::string filename;
  std::string bytes;
  std::string content_type;
};

// One of these is made per installed service and shared by its handlers and the save and restore
// functions. The mutex guards every other field. The methods below don't take it themselves, so a
// caller must already hold it.
struct AgentsData {
  std::mutex mutex;
  json agents = json::array();
  std::map<std::string, json> notes;  // agent id -> array of notes
  // Request id to an object with the status, the number of polls so far and the body it was made
  // from; a completed one also holds the agent it produced.
  std::map<std::string, json> bot_requests;
  // How many agents the plan covers. The bot request route raises it once the client has confirmed
  // the increase.
  int64_t agent_quantity = 3;
  std::vector<Attachment> attachments;
  json toolkits = json::array();
  int next_id = 100;  // above every sample id

  // One counter serves every prefix, so "req-100" can be followed by "agent-101". It only goes up,
  // so deleting a record doesn't free its number for another.
  std::string fresh_id(const std::string& prefix) { return prefix + "-" + std::to_string(next_id++); }
  // The pointer goes into the array, so it holds only until an agent is added or erased and while
  // the lock is held. Null when no agent has the id.
  json* agent(const std::string& id) {
    for (auto& a : agents)
      if (a["id"] == id) return &a;
    return nullptr;
  }
  // Looks through the accounts of every toolkit, since clients name a connection by its id alone.
  // The pointer is valid only until an account list changes.
  json* account(const std::string& id) {
    for (auto& t : toolkits)
      for (auto& a : t["connectedAccounts"])
        if (a["id"] == id) return &a;
    return nullptr;
  }
};

// These helpers and `body_of` further down are this file's own. Unqualified calls reach them and
// not their namesakes in `kit`.
Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply error(int status, const std::string& text) { return reply(status, json{{"error", text}}); }
Reply unauthorised() { return error(401, "unauthorized"); }

// An empty piece before a leading separator is kept, while one after a trailing separator is
// dropped: "a,b," gives "a" and "b". Empty text gives no pieces at all.
std::vector<std::string> segments_by(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string s;
  while (std::getline(in, s, sep)) out.push_back(s);
  return out;
}
// Index 0 is the empty text before the leading "/", so in "/app/team/agents/agent-ada/notes" the
// agent's id is index 4. This differs from `kit::segment`, which counts from the first real
// segment.
std::vector<std::string> segments(const std::string& path) { return segments_by(path, '/'); }

// ---- export files: real, small CSV, PDF and XLSX documents of the selected tasks ----

std::string cell(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
// The cells of the CSV and XLSX rows, in order. Each name must be a key that `export_row` writes,
// because the rows are read through const access, which needs the key to exist. The CSV header
// line repeats these names by hand and has to change with them.
const char* const kColumns[] = {"id", "title", "status", "priority", "tag", "date"};

std::string tasks_csv(const json& rows) {
  // Quotes every cell, whether it needs it or not, so commas and line breaks in a title stay
  // inside their column. A quote inside is doubled: 5" pipe becomes "5"" pipe".
  auto quoted = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  std::string out = "id,title,status,priority,tag,date\r\n";
  for (const auto& r : rows) {
    for (size_t i = 0; i < std::size(kColumns); ++i) out += (i ? "," : "") + quoted(cell(r[kColumns[i]]));
    out += "\r\n";
  }
  return out;
}

// Builds a one-page document by hand: a text stream with one line per task, five numbered objects,
// then a cross-reference table of their byte offsets. The offsets are measured while the output
// grows, so nothing may be inserted before an object afterwards.
std::string tasks_pdf(const json& rows) {
  // Text starts near the top left of the 595 by 842 page. The leading of 14 is what each T* moves
  // down by, so it must be set before the first one.
  std::string text = "BT /F1 11 Tf 50 780 Td 14 TL (Tasks) Tj T*";
  for (const auto& r : rows) {
    std::string line = cell(r["title"]) + " - " + cell(r["status"]);
    std::string escaped;
    for (char c : line) {
      // Parentheses delimit a PDF string and a backslash escapes within it, so all three need a
      // backslash: "Plan (v2)" is written as "Plan \(v2\)". Unescaped, a lone parenthesis in a
      // title would break the whole stream.
      if (c == '(' || c == ')' || c == '\\') escaped += '\\';
      escaped += c;
    }
    text += " (" + escaped + ") Tj T*";
  }
  text += " ET";
  // Position decides the object number: entry `i` becomes object `i + 1`, and references such as
  // "4 0 R" rely on that. Reordering the list means renumbering the references. The stream's
  // length counts only `text`, without the line break before "endstream".
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's own number. The first is
    // 9, the size of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the fixed head of the
  // free list: five objects give "0 6".
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    // Each entry must be exactly 20 bytes, which is why a space stands before the line break.
    // Offset 9 becomes "0000000009 00000 n " and a newline. The buffer has room for that and the
    // terminating zero.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  // A reader begins at the end of the file: `startxref` gives the byte position of the table, and
  // the trailer names object 1 as the catalog.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The CRC-32 that zip archives use, computed bit by bit without a table. Empty data gives 0, since
// the all-ones start value is inverted at the end.
uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise, so
    // the polynomial is mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip archive with its members stored uncompressed: all an XLSX reader needs.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  // Zip numbers are little-endian whatever the machine: 0x1234 is written as 0x34, then 0x12.
  auto u16 = [](std::string& o, uint32_t v) {
    o += char(v & 0xFF);
    o += char((v >> 8) & 0xFF);
  };
  // Low half first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04, which begin
  // with "PK".
  auto u32 = [&](std::string& o, uint32_t v) {
    u16(o, v & 0xFFFF);
    u16(o, v >> 16);
  };
  // `out` takes each member's local header and data, while `central` gathers the matching
  // directory entries. The directory has to follow all the members, so it is appended after the
  // loop.
  std::string out, central;
  for (const auto& [name, data] : members) {
    // The offset is read before the header is appended, because the directory must point at the
    // start of the local header. Offsets and sizes are 32-bit fields.
    uint32_t offset = static_cast<uint32_t>(out.size()), crc = crc32(data), size = static_cast<uint32_t>(data.size());
    // The local header: signature, version, flags, method, time, date, checksum, the two sizes and
    // the two lengths. Field order and widths are fixed by the format. Time and date are
    // constants, so the same rows always give the same bytes.
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    u16(out, 0x5A21);
    u32(out, crc);
    // Compressed and uncompressed size. They are equal because method 0 stores the data as it is.
    u32(out, size);
    u32(out, size);
    u16(out, static_cast<uint32_t>(name.size()));
    u16(out, 0);
    out += name + data;
    // The directory entry repeats the local header's values, which must agree, and adds the
    // comment length, disk number, attributes and the member's offset.
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0x5A21);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, static_cast<uint32_t>(name.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, offset);
    central += name;
  }
  // Must be read before the directory is appended, as the end record needs the position where the
  // directory starts.
  uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  // The end record, from which a reader finds the directory. The member count appears twice, for
  // this disk and for the whole archive, which are the same here.
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(members.size()));
  u16(out, static_cast<uint32_t>(members.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, central_offset);
  u16(out, 0);
  return out;
}

// Works in a single pass over the input, so the ampersands it writes are not escaped again.
std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds the smallest workbook of one sheet. Cells carry their text inline, so no shared strings
// part is needed, and every value is text, dates included.
std::string tasks_xlsx(const json& rows) {
  auto row_xml = [](const std::vector<std::string>& cells) {
    std::string r = "<row>";
    for (const auto& c : cells) r += "<c t=\"inlineStr\"><is><t>" + xml_escape(c) + "</t></is></c>";
    return r + "</row>";
  };
  std::string sheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  // The two pointers form a range, so this makes a vector of the six column names for the header
  // row.
  sheet += row_xml({kColumns, kColumns + std::size(kColumns)});
  for (const auto& r : rows) {
    std::vector<std::string> cells;
    for (const char* c : kColumns) cells.push_back(cell(r[c]));
    sheet += row_xml(cells);
  }
  sheet += "</sheetData></worksheet>";
  const char* rel_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  const char* doc_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // A reader follows the parts in a chain: "_rels/.rels" leads to the workbook, whose own
  // relationships file resolves `rId1` to the sheet. Renaming a part means changing its
  // relationship target and, for the workbook and sheet, its content type override too.
  return stored_zip({
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
       R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels", std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns=")") +
                          rel_ns + R"("><Relationship Id="rId1" Type=")" + doc_rel +
                          R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       std::string(
           R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")") +
           doc_rel + R"("><sheets><sheet name="Tasks" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns=")") + rel_ns +
           R"("><Relationship Id="rId1" Type=")" + doc_rel +
           R"(/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet},
  });
}

// Unlike `kit::body_of`, this passes on whatever was parsed, and a discarded value when parsing
// fails. Handlers therefore test `is_object()` before they index. Indexing an absent key then adds
// a null, which fails the type checks and leads to a 400.
json body_of(const RecordedRequest& req) { return json::parse(req.body, nullptr, false); }

// The sample ids all carry numbers below 100 or none, apart from the separate `agent_id` values,
// so ids from `fresh_id` can't meet them.
void seed_data(AgentsData& d, const std::string& base_url) {
  // App logos come from the fake service itself (routes_brand.cpp).
  auto logo = [&base_url](const char* slug) { return base_url + "/brand-assets/apps/" + slug + ".svg"; };
  // One agent is fully set up and the other is still being provisioned with null fields, so a
  // client meets both shapes. With a quantity of 3, one more agent fits before a confirmation is
  // asked for.
  d.agents = json::array({
      {{"id", "agent-ada"},
       {"display_name", "Ada"},
       {"bot_username", "ada_norvane_bot"},
       {"status", "active"},
       {"setup_step", "active"},
       {"agent_id", "a-101"},
       {"agent_nickname", "ada"},
       {"role_slugs", {"researcher", "writer"}},
       {"functionality_descriptor", "Researches and drafts reports"}},
      {{"id", "agent-bruno"},
       {"display_name", "Bruno"},
       {"bot_username", "bruno_norvane_bot"},
       {"status", "provisioning"},
       {"setup_step", "instance"},
       {"agent_id", "a-102"},
       {"agent_nickname", nullptr},
       {"role_slugs", {"ops"}},
       {"functionality_descriptor", nullptr}},
  });
  // Keyed by the agent's `id`, not its `agent_id`. The second note can't be deleted, which gives
  // the delete route its 403 case.
  d.notes["agent-ada"] = json::array({
      {{"id", "note-1"},
       {"content", "Prefers sources from the last two years."},
       {"created_at", "2026-12-01T09:30:00Z"},
       {"created_by_email", "you@example.com"},
       {"can_delete", true}},
      {{"id", "note-2"},
       {"content", "Weekly report due on Fridays."},
       {"created_at", "2026-12-08T16:05:00Z"},
       {"created_by_email", "lead@example.com"},
       {"can_delete", false}},
  });
  d.notes["agent-bruno"] = json::array({
      {{"id", "note-3"},
       {"content", "Rebooted after the last update."},
       {"created_at", "2026-12-15T11:00:00Z"},
       {"created_by_email", "you@example.com"},
       {"can_delete", true}},
  });
  // The values follow the field order of `Attachment`: task, id, file name, bytes, content type.
  d.attachments.push_back({"7K3M-P2QX", "task-att-1", "outline.txt",
                           "Quarterly report outline\n1. Summary\n2. Numbers\n3. Next steps\n", "text/plain"});
  // `isConnected` is stored beside the accounts and not worked out from them, so whatever changes
  // a `connectedAccounts` list must update it as well.
  d.toolkits = json::array({
      {{"slug", "gmail"},
       {"name", "Gmail"},
       {"logo", logo("gmail")},
       {"description", "Read and send e-mail"},
       {"isConnected", true},
       {"connectedAccounts",
        {{{"id", "ca-1"},
          {"toolkitSlug", "gmail"},
          {"toolkitName", "Gmail"},
          {"toolkitLogoUrl", logo("gmail")},
          {"status", "ACTIVE"},
          {"connectedAt", "2026-11-20T08:00:00Z"},
          {"displayLabel", "Work mail"}}}}},
      {{"slug", "github"},
       {"name", "GitHub"},
       {"logo", logo("github")},
       {"description", "Issues, pull requests and code"},
       {"isConnected", false},
       {"connectedAccounts", json::array()}},
      {{"slug", "slack"},
       {"name", "Slack"},
       {"logo", logo("slack")},
       {"description", "Channels and messages"},
       {"isConnected", false},
       {"connectedAccounts", json::array()}},
      {{"slug", "notion"},
       {"name", "Notion"},
       {"logo", logo("notion")},
       {"description", "Pages and databases"},
       {"isConnected", false},
       {"connectedAccounts", json::array()}},
      {{"slug", "googlecalendar"},
       {"name", "Google Calendar"},
       {"logo", logo("googlecalendar")},
       {"description", "Events and availability"},
       {"isConnected", false},
       {"connectedAccounts", json::array()}},
  });
}

// A board task as the export's columns and filters read it.
json export_row(const json& t) {
  // An export has room for one tag, so only the first is used. A task without tags gets an empty
  // string.
  json tags = t.value("tags", json::array());
  // A missing or non-string value becomes null, so every key of the row exists whatever the task
  // holds. `cell` later prints null as empty text.
  auto text = [&t](const char* k) { return t.contains(k) && t[k].is_string() ? t[k] : json(nullptr); };
  // The assignee ids are there for the filters only and are not exported. The date is the first
  // ten characters of the time stamp: "2026-12-01T09:30:00Z" gives "2026-12-01".
  return {{"id", text("id")},
          {"title", text("title")},
          {"status", text("status")},
          {"priority", text("priority")},
          {"tag", tags.empty() ? json("") : tags[0]},
          {"assigneeAgentId", text("assignee_agent_id")},
          {"assigneeUserId", text("assignee_user_id")},
          {"date", t.value("created_at", std::string()).substr(0, 10)}};
}

// Takes a row from `export_row`, not a board task, since it reads the row's key names. A row must
// pass every filter the query names; filters left out let it through.
bool task_matches(const json& task, const RecordedRequest& req) {
  // Keeps an absent filter apart from an empty one: no `tag` accepts every task, while "tag="
  // accepts only tasks without a tag.
  auto q = [&](const char* k) -> std::optional<std::string> {
    auto it = req.query.find(k);
    if (it == req.query.end()) return std::nullopt;
    return it->second;
  };
  auto field = [&](const char* k) { return task[k].is_string() ? task[k].get<std::string>() : std::string(); };
  if (auto s = q("statuses")) {
    bool any = false;
    for (const auto& st : segments_by(*s, ',')) any = any || st == field("status");
    if (!any) return false;
  }
  if (auto p = q("priority"); p && *p != field("priority")) return false;
  if (auto t = q("tag"); t && *t != field("tag")) return false;
  // The presence of `unassigned` is what counts; its value is not read. A task with either kind of
  // assignee is left out.
  if (q("unassigned") && (task["assigneeAgentId"].is_string() || task["assigneeUserId"].is_string())) return false;
  if (auto a = q("assigneeAgentId"); a && *a != field("assigneeAgentId")) return false;
  if (auto u = q("assigneeUserId"); u && *u != field("assigneeUserId")) return false;
  // A case-sensitive search in the title alone.
  if (auto text = q("q"); text && field("title").find(*text) == std::string::npos) return false;
  // Dates written year first sort correctly as text, so plain string comparison works. Both ends
  // are included. A row with no date is dropped by any non-empty `dateFrom` but passes `dateTo`.
  if (auto from = q("dateFrom"); from && field("date") < *from) return false;
  if (auto to = q("dateTo"); to && field("date") > *to) return false;
  return true;
}

// Creates the state, fills it, hands it to the store for keeping and then adds the routes. The
// lambdas share ownership of the state, so it lives as long as the last of them.
void install(FakeService& svc, bool seed) {
  auto d = std::make_shared<AgentsData>();
  if (seed) seed_data(*d, svc.base_url());
  // The first function turns the state into JSON and the second puts it back. Both must use the
  // same keys: one missing on the way back makes `at` throw.
  svc.store().keep(
      "agents",
      [d] {
        std::lock_guard lock(d->mutex);
        json attachments = json::array();
        // File contents may be any bytes, but JSON strings must be valid UTF-8, hence the base64.
        for (const auto& a : d->attachments)
          attachments.push_back({{"task_id", a.task_id},
                                 {"id", a.id},
                                 {"filename", a.filename},
                                 {"bytes", kit::to_base64(a.bytes)},
                                 {"content_type", a.content_type}});
        return json{{"agents", d->agents},
                    {"notes", d->notes},
                    {"bot_requests", d->bot_requests},
                    {"agent_quantity", d->agent_quantity},
                    {"attachments", attachments},
                    {"toolkits", d->toolkits},
                    {"next_id", d->next_id}};
      },
      [d](const json& in) {
        // Restoring replaces everything, sample data included, so agents deleted in an earlier run
        // don't come back from the seed.
        std::lock_guard lock(d->mutex);
        d->agents = in.at("agents");
        d->notes = in.at("notes").get<std::map<std::string, json>>();
        d->bot_requests = in.at("bot_requests").get<std::map<std::string, json>>();
        d->agent_quantity = in.at("agent_quantity");
        // Attachments are appended one by one, so without this the seeded ones would stay beside
        // the restored ones.
        d->attachments.clear();
        for (const auto& a : in.at("attachments"))
          d->attachments.push_back(
              {a.at("task_id"), a.at("id"), a.at("filename"), kit::from_base64(a.at("bytes")), a.at("content_type")});
        d->toolkits = in.at("toolkits");
        // Carries on the numbering, so new ids don't repeat those of restored records.
        d->next_id = in.at("next_id");
      });
  // Wraps a handler with the token check, the lock and the split path. A bad token gets a 401
  // before anything is looked up, so it can't tell which ids exist. The lock is held until the
  // reply is built, so a handler may keep pointers into the state but must not lock the mutex
  // again.
  auto authed = [&svc, d](auto fn) {
    return [&svc, d, fn](const RecordedRequest& req) -> Reply {
      if (!svc.store().authorised(req)) return unauthorised();
      std::lock_guard lock(d->mutex);
      return fn(*d, req, segments(req.path));
    };
  };

  // ---- team agents ----
  svc.route("GET", "/desktop/agents", authed([](AgentsData& d, const RecordedRequest&, const auto&) {
              return reply(200, json{{"ok", true}, {"agents", d.agents}});
            }));
  // Registers two routes with one body. `action` is captured by value because the loop variable is
  // gone by the time a request arrives.
  for (std::string action : {"reset", "repair"}) {
    svc.route("POST", "/app/team/agents/*/" + action,
              authed([action](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
                // The pattern guarantees the segment: "/app/team/agents/agent-ada/reset" splits
                // into six pieces, with the id at index 4.
                json* a = d.agent(seg[4]);
                if (!a) return error(404, "Agent not found");
                (*a)["status"] = action == "reset" ? "resetting" : "repairing";
                return reply(200, json{{"ok", true}});
              }));
  }
  svc.route("POST", "/app/team/agents/*/instance/reboot",
            authed([](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
              json* a = d.agent(seg[4]);
              if (!a) return error(404, "Agent not found");
              (*a)["status"] = "rebooting";
              return reply(200, json{{"ok", true}});
            }));
  svc.route("POST", "/app/team/agents/*/destroy",
            authed([](AgentsData& d, const RecordedRequest& req, const std::vector<std::string>& seg) {
              json body = body_of(req);
              // The flag has to be given explicitly as true or false; leaving it out doesn't fall
              // back to either.
              if (!body.is_object() || !body["destroyImmediately"].is_boolean())
                return error(400, "destroyImmediately must be a boolean");
              auto& list = d.agents;
              // Searches by hand instead of using `agent()`, because `erase` needs an iterator.
              auto it = std::find_if(list.begin(), list.end(), [&](const json& a) { return a["id"] == seg[4]; });
              if (it == list.end()) return error(404, "Agent not found");
              bool now = body["destroyImmediately"].get<bool>();
              // Immediate destruction removes the agent and its notes together. A scheduled one
              // stays in the list, so it still counts towards the plan's quantity.
              if (now) {
                list.erase(it);
                d.notes.erase(seg[4]);
              } else {
                (*it)["status"] = "scheduled_for_destruction";
              }
              return reply(200, json{{"ok", true}, {"destroyed", now}});
            }));
  svc.route("POST", "/app/team/agents/*/repurpose",
            authed([](AgentsData& d, const RecordedRequest& req, const std::vector<std::string>& seg) {
              json body = body_of(req);
              if (!body.is_object()) return error(400, "Invalid body");
              json* a = d.agent(seg[4]);
              if (!a) return error(404, "Agent not found");
              // Only keys present in the body are changed, and an explicit null is stored as null,
              // which is how a client can clear the descriptor.
              if (body.contains("agentName")) (*a)["display_name"] = body["agentName"];
              if (body.contains("roleSlugs")) (*a)["role_slugs"] = body["roleSlugs"];
              if (body.contains("functionalityDescriptor"))
                (*a)["functionality_descriptor"] = body["functionalityDescriptor"];
              // Resetting the identity clears the nickname only; the display name and bot username
              // stay.
              if (body.value("resetIdentity", false)) (*a)["agent_nickname"] = nullptr;
              return reply(200, json{{"ok", true}, {"agent", *a}});
            }));

  // ---- managed bots ----
  svc.route("POST", "/app/managed-bots/requests", authed([](AgentsData& d, const RecordedRequest& req, const auto&) {
              json body = body_of(req);
              if (!body.is_object() || !body["agentName"].is_string() || !body["suggestedUsername"].is_string() ||
                  !body["roleSlugs"].is_array())
                return error(400, "agentName, suggestedUsername and roleSlugs are required");
              // Pending requests count as agents to come. Completed ones are already in `agents`,
              // so counting them here would count them twice.
              int64_t pending = std::count_if(d.bot_requests.begin(), d.bot_requests.end(),
                                              [](const auto& r) { return r.second["status"] == "pending"; });
              // With the two sample agents the first request needs 3 and fits. A second one, while
              // the first is pending, needs 2 + 1 + 1 = 4 and gets the 409 until it is sent again
              // with `confirmQuantityIncrease`.
              int64_t needed = static_cast<int64_t>(d.agents.size()) + pending + 1;
              if (needed > d.agent_quantity && !body.value("confirmQuantityIncrease", false))
                return reply(409, json{{"error", "Your plan needs more agents"},
                                       {"requires_quantity_confirmation", true},
                                       {"current_quantity", d.agent_quantity},
                                       {"required_quantity", needed}});
              // Reached with a larger need only after confirmation, since the unconfirmed case has
              // already returned.
              if (needed > d.agent_quantity) d.agent_quantity = needed;
              std::string id = d.fresh_id("req");
              std::string link = "https://t.me/newbot/norvane_fake/" + body["suggestedUsername"].get<std::string>();
              // The whole body is kept, because the agent is built from it when a later poll
              // completes the request.
              d.bot_requests[id] = json{{"request_id", id}, {"status", "pending"}, {"polls", 0}, {"request", body}};
              return reply(201, json{{"requestId", id}, {"creationLink", link}, {"status", "pending"}});
            }));
  svc.route("GET", "/app/managed-bots/requests/*",
            authed([](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
              auto it = d.bot_requests.find(seg[4]);
              if (it == d.bot_requests.end()) return error(404, "Request not found");
              // A reference, so the status and poll count set below stay in the stored request.
              json& r = it->second;
              // The bot is "created" on the second poll, as if the user had finished in Telegram.
              if (r["status"] == "pending" && r["polls"].get<int>() >= 1) {
                const json& b = r["request"];
                // Direct indexing is fine for the fields checked when the request was made. The
                // descriptor is optional, so it falls back to null.
                json agent = {{"id", d.fresh_id("agent")},
                              {"display_name", b["agentName"]},
                              {"bot_username", b["suggestedUsername"]},
                              {"status", "active"},
                              {"setup_step", "done"},
                              {"agent_id", nullptr},
                              {"agent_nickname", nullptr},
                              {"role_slugs", b["roleSlugs"]},
                              {"functionality_descriptor", b.value("functionalityDescriptor", json())}};
                d.agents.push_back(agent);
                r["status"] = "completed";
                // The request keeps its own copy, so later changes to the agent don't show up in
                // further polls.
                r["team_agent"] = agent;
              }
              // Counted after the test above: the first poll sees 0 and stays pending, the second
              // sees 1 and completes.
              r["polls"] = r["polls"].get<int>() + 1;
              json out = {{"request_id", r["request_id"]},
                          {"status", r["status"]},
                          {"team_agent", r.value("team_agent", json())},
                          {"error_message", nullptr}};
              return reply(200, out);
            }));

  // ---- notes ----
  svc.route("GET", "/app/team/agents/*/notes",
            authed([](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
              if (!d.agent(seg[4])) return error(404, "Agent not found");
              // Uses `find` so that reading doesn't create an entry. An agent without notes gets
              // an empty list, while an unknown agent got a 404 above.
              auto it = d.notes.find(seg[4]);
              return reply(200, json{{"notes", it == d.notes.end() ? json::array() : it->second}});
            }));
  svc.route("POST", "/app/team/agents/*/notes",
            authed([&svc](AgentsData& d, const RecordedRequest& req, const std::vector<std::string>& seg) {
              json body = body_of(req);
              // The checks run in a fixed order: wrong type, unknown agent, then empty text. An
              // empty note for an unknown agent is therefore a 404.
              if (!body.is_object() || !body["content"].is_string()) return error(400, "content is required");
              if (!d.agent(seg[4])) return error(404, "Agent not found");
              if (body["content"].get<std::string>().empty()) return error(400, "A note cannot be empty");
              json note = {{"id", d.fresh_id("note")},
                           {"content", body["content"]},
                           {"created_at", svc.store().now()},
                           {"created_by_email", "you@example.com"},
                           {"can_delete", true}};
              // For an agent's first note the map creates a null entry, which the next line turns
              // into an array.
              auto& list = d.notes[seg[4]];
              if (!list.is_array()) list = json::array();
              list.push_back(note);
              return reply(201, json{{"note", note}});
            }));
  svc.route("DELETE", "/app/team/agents/*/notes/*",
            authed([](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
              // The agent itself isn't looked up: an unknown one ends up with an empty list and
              // gets the same "Note not found". The note's id is segment 6, after the agent's id
              // and "notes".
              auto& list = d.notes[seg[4]];
              if (!list.is_array()) list = json::array();
              auto it = std::find_if(list.begin(), list.end(), [&](const json& n) { return n["id"] == seg[6]; });
              if (it == list.end()) return error(404, "Note not found");
              // Deleting needs an explicit true; a missing or non-boolean `can_delete` counts as a
              // refusal.
              if (!(*it)["can_delete"].is_boolean() || !(*it)["can_delete"].get<bool>())
                return error(403, "You cannot delete this note");
              list.erase(it);
              return Reply::text(204, "");
            }));

  // ---- tasks: export and attachments ----
  // The export reads the board's tasks (the shared store), one row of columns each.
  svc.route("GET", "/app/tasks/export", [&svc](const RecordedRequest& req) {
    // This route checks the token itself instead of going through `authed`, because it reads the
    // shared board under that store's lock and uses nothing of `AgentsData`.
    if (!svc.store().authorised(req)) return unauthorised();
    auto f = req.query.find("format");
    if (f == req.query.end()) return error(400, "format is required");
    json rows = json::array();
    {
      // Held only while the rows are collected. They are copies, so the documents are built after
      // other routes can use the board again.
      std::lock_guard lock(svc.store().data_mutex);
      for (const auto& t : kit::records(svc.store().data, "tasks")) {
        json row = export_row(t);
        if (task_matches(row, req)) rows.push_back(row);
      }
    }
    if (f->second == "csv") return Reply::text(200, tasks_csv(rows), "text/csv");
    if (f->second == "pdf") return Reply::text(200, tasks_pdf(rows), "application/pdf");
    if (f->second == "xlsx")
      return Reply::text(200, tasks_xlsx(rows), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    return error(400, "Unsupported format");
  });
  svc.route("GET", "/app/tasks/*/attachments/*/download",
            authed([](AgentsData& d, const RecordedRequest&, const std::vector<std::string>& seg) {
              // In "/app/tasks/7K3M-P2QX/attachments/task-att-1/download" the ids are segments 3
              // and 5. An attachment asked for under another task's id is not found.
              for (const auto& a : d.attachments)
                if (a.task_id == seg[3] && a.id == seg[5]) {
                  Reply r = Reply::text(200, a.bytes, a.content_type);
                  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + a.filename + "\"");
                  return r;
                }
              return error(404, "Attachment not found");
            }));

  // ---- app connections ----
  svc.route("GET", "/app/composio/toolkits", authed([](AgentsData& d, const RecordedRequest&, const auto&) {
              return reply(200, json{{"toolkits", d.toolkits}});
            }));
  svc.route("GET", "/app/composio/toolkit-details", authed([](AgentsData& d, const RecordedRequest& req, const auto&) {
              auto slug = req.query.find("toolkit");
              if (slug == req.query.end()) return error(400, "toolkit is required");
              // The details come from the stored toolkit, but the two tools are the same fixed
              // pair for each one.
              for (const auto& t : d.toolkits)
                if (t["slug"] == slug->second)
                  return reply(200,
                               json{{"slug", t["slug"]},
                                    {"name", t["name"]},
                                    {"description", t["description"]},
                                    {"logo", t["logo"]},
                                    {"tools", json::array({{{"name", "list"}, {"description", "List items"}},
                                                           {{"name", "create"}, {"description", "Create an item"}}})},
                                    {"connectedAccounts", t["connectedAccounts"]}});
              return error(404, "Toolkit not found");
            }));
  svc.route("POST", "/app/composio/connect", authed([&svc](AgentsData& d, const RecordedRequest& req, const auto&) {
              json body = body_of(req);
              if (!body.is_object() || !body["toolkit"].is_string()) return error(400, "toolkit is required");
              for (auto& t : d.toolkits)
                if (t["slug"] == body["toolkit"]) {
                  // Connected at once: the fake has no browser step to wait for.
                  std::string id = d.fresh_id("ca");
                  // Connecting a toolkit again adds another account beside the first, each with
                  // its own id. `displayLabel` stays null until the account is renamed.
                  t["connectedAccounts"].push_back(json{{"id", id},
                                                        {"toolkitSlug", t["slug"]},
                                                        {"toolkitName", t["name"]},
                                                        {"toolkitLogoUrl", t["logo"]},
                                                        {"status", "ACTIVE"},
                                                        {"connectedAt", svc.store().now()},
                                                        {"displayLabel", nullptr}});
                  t["isConnected"] = true;
                  return reply(200, json{{"redirectUrl", "https://connect.composio.example/link/" + id},
                                         {"connectedAccountId", id}});
                }
              return error(404, "Toolkit not found");
            }));
  svc.route("POST", "/app/composio/disconnect", authed([](AgentsData& d, const RecordedRequest& req, const auto&) {
              json body = body_of(req);
              if (!body.is_object() || !body["connectedAccountId"].is_string())
                return error(400, "connectedAccountId is required");
              for (auto& t : d.toolkits) {
                auto& list = t["connectedAccounts"];
                // The request names only the account, so each toolkit's list is tried in turn.
                auto it = std::find_if(list.begin(), list.end(),
                                       [&](const json& a) { return a["id"] == body["connectedAccountId"]; });
                if (it == list.end()) continue;
                list.erase(it);
                // The toolkit stays connected while another account remains in it.
                t["isConnected"] = !list.empty();
                return reply(200, json{{"ok", true}});
              }
              return error(404, "Connection not found");
            }));
  svc.route("POST", "/app/composio/rename", authed([](AgentsData& d, const RecordedRequest& req, const auto&) {
              json body = body_of(req);
              if (!body.is_object() || !body["connectedAccountId"].is_string() || !body["displayName"].is_string())
                return error(400, "connectedAccountId and displayName are required");
              // Unlike disconnecting, renaming needs no access to the enclosing list, so a pointer
              // to the account is enough.
              json* a = d.account(body["connectedAccountId"].get<std::string>());
              if (!a) return error(404, "Connection not found");
              (*a)["displayLabel"] = body["displayName"];
              return reply(200, json{{"ok", true}});
            }));
}

}  // namespace

// Defines a static object whose constructor registers `install` during start-up, so no other file
// has to name this module. The first argument also forms the object's name and so must be a plain
// identifier.
FAKE_SERVICE_ROUTES(agents, install);

}  // namespace nv::test
