#pragma once
// The commands' outcome records and the doctor's check entries. Plain values:
// members are assigned directly and render, in declaration order, as compact JSON.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vesk {

enum class SendStatus { Sent, Queued, NoPerch, EmptyMessage, Relayed };
enum class RingStatus { SentAndReplied, Queued, NoPerch, EmptyMessage, Relayed };
enum class StopMode { Single, All };
enum class CheckStatus { Pass, Warn, Fail };
enum class FileChange { Created, Updated, Unchanged, Deleted };

// The JSON texts: "sent", "no_perch", "sent_and_replied", "single", "pass", ...
std::string_view to_text(SendStatus status);
std::string_view to_text(RingStatus status);
std::string_view to_text(StopMode mode);
std::string_view to_text(CheckStatus status);
std::string_view to_text(FileChange change);  // "created", "updated", "unchanged", "deleted"

struct SendOutcome {
  std::string target;
  SendStatus status = SendStatus::NoPerch;
  bool queued = false;
};

struct RingOutcome {
  std::string target;
  RingStatus status = RingStatus::NoPerch;
  std::optional<std::string> reply;
};

struct WhoamiOutcome {
  std::string vesk_id;
  bool is_live = false;
};

struct PerchInfo {
  std::string id;
  std::uint64_t pending = 0;
  std::string state;
  bool online = false;
  bool is_live = false;
};

struct ListOutcome {
  std::vector<PerchInfo> online;
  std::vector<PerchInfo> offline;
};

// A perch as `list --everywhere` reports it: one here as list does, one on
// another machine with that machine's name, and stale when the machine has
// not been heard from for a while (then its perches are not known online).
struct EverywherePerch {
  PerchInfo info;
  std::optional<std::string> machine;  // none for a perch here
  bool stale = false;
};

struct EverywhereListOutcome {
  std::vector<EverywherePerch> online;
  std::vector<EverywherePerch> offline;
};

struct StopOutcome {
  std::vector<std::string> stopped;
  StopMode mode = StopMode::Single;
};

// A message as a reader receives it from a perch's spool.
struct InboxMessage {
  std::int64_t id = 0;          // the spool's row id, never reused
  std::string from;             // the sender's id as the sender gave it (may be empty)
  std::string body;
  std::int64_t created_at = 0;  // whole seconds since 1970-01-01 00:00:00 UTC
  // Set when `body` is only the start of the message, cut to a reader's
  // budget: the whole body's size in bytes.
  std::optional<std::int64_t> body_bytes;
};

struct InboxOutcome {
  std::string perch;
  std::vector<InboxMessage> messages;  // oldest first
  std::int64_t waiting = 0;            // pending messages not among them
};

// One message of the conversation log: which perch's spool holds it, and
// whether it has been taken out of the inbox.
struct LogMessage {
  std::string perch;
  std::int64_t id = 0;
  std::string from;
  std::string body;
  std::int64_t created_at = 0;
  bool delivered = false;
  // A message sent from this home to another machine that came back refused
  // ("no_perch", "too_large"): `perch` is then the address it was sent to,
  // `id` its place in the outbox, and the record adds "state":"refused" and
  // "receipt".
  std::optional<std::string> receipt;
  // Found by a search: the byte ranges [first, second) of `body` that matched.
  // Not part of the record.
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  // When vesk stored it, in microseconds, which orders the messages of one
  // second; none for a row another program stored. Not part of the record.
  std::optional<std::int64_t> arrived_us{};
};

struct DoctorCheck {
  std::string name;
  std::string status;  // "pass", "warn" or "fail"
  std::string detail;
};

struct DoctorOutcome {
  std::vector<DoctorCheck> checks;
  std::uint32_t pass_count = 0;
  std::uint32_t warn_count = 0;
  std::uint32_t fail_count = 0;
};

// A host's ready line: the perch it hosts, where it listens, its process and
// its directory (not in the line).
struct HostReady {
  std::string id;
  std::string address;  // "127.0.0.1:PORT"
  std::uint32_t pid = 0;
  std::filesystem::path dir;
};

// A message a host stored, as its line says it.
struct HostMessage {
  std::int64_t id = 0;  // the spool row's id
  std::string from;
  std::string body;
  std::int64_t created_at = 0;
};

// What a tool server's taking an identity came to: the `claim` tool's record.
struct ClaimOutcome {
  std::string perch;
  bool hosted = false;                     // this server hosts the perch
  std::optional<std::string> address;      // where it listens, when hosted
  std::optional<std::uint32_t> hosted_by;  // the other live process that hosts it
};

// One perch in full, as `vesk show` reports it.
struct ShowOutcome {
  std::string id;
  std::string directory;              // the perch directory's path
  bool nested = false;                // in the "nested" directory of another perch
  std::optional<std::string> parent;  // that perch's id, when nested
  std::string state;                  // of its info.json, or "unknown" without a valid one
  std::optional<std::uint32_t> pid;   // the agent's process id from info.json
  bool pid_running = false;
  std::optional<std::uint32_t> parent_pid;
  bool parent_pid_running = false;
  bool is_live = false;                  // in the live state, as list reports it
  std::optional<std::string> address;    // registered for direct delivery
  std::optional<std::uint64_t> pending;  // messages waiting in its spool; null when unreadable
  std::vector<std::string> markers;      // the marker files present
};

// What `vesk init` found and made.
struct InitOutcome {
  std::string home;                  // the home root's path
  std::vector<std::string> created;  // the standing paths it created, in layout order
  bool made_private = false;         // an existing home that others could read is now private
};

// One configuration file as `vesk connect` left it (or, with --dry-run, would).
struct ConnectedFile {
  std::string path;
  FileChange change = FileChange::Unchanged;
  std::optional<std::string> backup;  // the copy of the file as it was, beside it
  std::optional<std::string> diff;    // --dry-run: the lines it takes out ("-") and puts in ("+")
};

// What `vesk connect` wrote into an agent client's configuration.
struct ConnectOutcome {
  std::string client;
  std::optional<std::string> perch;  // the perch the client's session is (none with --remove)
  std::string scope;                 // "project" or "user"
  bool dry_run = false;
  bool removed = false;
  std::vector<ConnectedFile> files;
  bool tools_approved = false;       // vesk's tools are approved in the client's configuration (Codex)
};

// A lease another perch holds that a request ran into.
struct LeaseConflict {
  std::string path;       // the requested path, as stored
  std::string held_by;    // the holder of the lease it meets
  std::string held_path;  // that lease's path
  bool exclusive = true;
  std::string reason;
  std::int64_t expires_at = 0;  // Unix seconds
  std::optional<std::string> machine{};  // the holder's machine, when it is another one
};

// What `vesk lease` granted, or (granted false, with the conflicts) why it
// granted nothing.
struct LeaseOutcome {
  std::string holder;
  std::string repo;                // the top level of the repository, or the directory outside one
  bool in_repository = false;
  std::vector<std::string> paths;  // as stored: relative to `repo`
  bool exclusive = true;
  std::string reason;
  std::int64_t taken_at = 0;
  std::int64_t expires_at = 0;
  bool granted = false;
  std::vector<std::string> renewed;  // the paths that the holder held already
  std::vector<LeaseConflict> conflicts;
};

// The paths one holder took together, as `vesk leases` lists them.
struct LeaseEntry {
  std::string holder;
  std::vector<std::string> paths;
  bool exclusive = true;
  std::string reason;
  std::int64_t taken_at = 0;
  std::int64_t expires_at = 0;
  std::string repo;
  bool in_repository = false;
  std::optional<std::string> machine{};  // the holder's machine, when it is another one
};

struct LeasesOutcome {
  std::optional<std::string> repo;  // none: every place in the home (--all)
  std::vector<LeaseEntry> leases;
};

struct ReleaseOutcome {
  std::string holder;
  std::string repo;
  std::vector<std::string> released;  // the paths given up; none when the holder held none of them
};

// What `vesk guard` found staged inside other perches' exclusive leases:
// each conflict's path is the staged file.
struct GuardOutcome {
  std::vector<LeaseConflict> refused;
};

// What `vesk guard --install` did to the repository's pre-commit hook.
struct GuardInstallOutcome {
  std::string hook;                    // the hook's path
  FileChange change = FileChange::Unchanged;
  std::optional<std::string> chained;  // the hook that was there before, now run first
};

// A perch as the person's page shows it: as list reports it, with the flat
// perch a nested one lives under, and the machine it is on.
struct PerchView {
  PerchInfo info;
  std::optional<std::string> parent;
  std::string machine;
  bool stale = false;  // another machine's, not heard from for long: offline, nothing concluded
};

// The page's perches: this machine's name, its perches in list's order, then
// the other machines' as the relay mirrors them (with "stale").
struct PerchesView {
  std::string machine;
  std::vector<PerchView> perches;
};

// How many messages one sender sent to one perch, and when the last one.
struct TalkPair {
  std::string from;
  std::string to;
  std::int64_t count = 0;
  std::int64_t last_at = 0;
};

// Who talks to whom over a time range (an open end is none): the pairs,
// busiest first, and every sender and receiver among them, sorted.
struct TalkGraph {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::vector<std::string> perches;
  std::vector<TalkPair> edges;
};

// Messages as the person's page reads them: the whole feed, or one perch's
// conversation (then `perch` names it).
struct LogFeed {
  std::optional<std::string> perch;
  std::vector<LogMessage> messages;
};

// The line `vesk web` prints once its page is served.
struct WebReady {
  std::string url;  // with the page's token
  std::uint16_t port = 0;
};

// A lease as its machine publishes it beside its presence: the paths one
// holder took together in one repository, known on every machine by the id
// of the repository's first commit (a repository without one is not
// published: nothing elsewhere could match it).
struct MachineLease {
  std::string first_commit;        // the repository's first commit: 40 or 64 lowercase hex digits
  std::string repo;                // its top level on that machine, as shown there
  std::string holder;              // a perch of that machine
  std::vector<std::string> paths;  // stored patterns, relative to the top level
  bool exclusive = true;
  std::string reason;
  std::int64_t taken_at = 0;       // Unix seconds
  std::int64_t expires_at = 0;
};

// One machine's presence as its relay puts it for the others (the value of
// its key in the engine's bucket), with the engine's time of its put.
struct MachinePresence {
  std::string machine;
  std::vector<PerchInfo> perches;
  std::int64_t heartbeat = 0;  // seconds since the epoch; not part of the value
  std::vector<MachineLease> leases{};  // its valid leases in repositories with a first commit
};

// One finding of a doctor check; the driver turns it into a DoctorCheck.
struct CheckEntry {
  std::string name;
  std::string detail;
  CheckStatus status = CheckStatus::Pass;
};

// Compact JSON: no blanks, members in declaration order, absent optionals as
// null, non-ASCII unescaped, ill-formed UTF-8 replaced by U+FFFD. No trailing
// newline. The error branch exists for the writer's sake; these records never
// produce one.
std::expected<std::string, Error> to_json(const SendOutcome& outcome);
std::expected<std::string, Error> to_json(const RingOutcome& outcome);
std::expected<std::string, Error> to_json(const WhoamiOutcome& outcome);
std::expected<std::string, Error> to_json(const PerchInfo& info);
std::expected<std::string, Error> to_json(const ListOutcome& outcome);
// A perch here as in ListOutcome; one elsewhere adds "machine" and "stale".
std::expected<std::string, Error> to_json(const EverywhereListOutcome& outcome);
std::expected<std::string, Error> to_json(const StopOutcome& outcome);
std::expected<std::string, Error> to_json(const InboxMessage& message);
std::expected<std::string, Error> to_json(const InboxOutcome& outcome);
std::expected<std::string, Error> to_json(const LogMessage& message);
std::expected<std::string, Error> to_json(const DoctorCheck& check);
std::expected<std::string, Error> to_json(const DoctorOutcome& outcome);
std::expected<std::string, Error> to_json(const ShowOutcome& outcome);
std::expected<std::string, Error> to_json(const ClaimOutcome& outcome);
// These never fail to render.
std::string to_json(const HostReady& ready);
std::string to_json(const HostMessage& message);
std::expected<std::string, Error> to_json(const InitOutcome& outcome);
std::expected<std::string, Error> to_json(const ConnectOutcome& outcome);
std::expected<std::string, Error> to_json(const LeaseOutcome& outcome);
std::expected<std::string, Error> to_json(const LeasesOutcome& outcome);
std::expected<std::string, Error> to_json(const ReleaseOutcome& outcome);
std::expected<std::string, Error> to_json(const GuardOutcome& outcome);
std::expected<std::string, Error> to_json(const GuardInstallOutcome& outcome);
// {"machine","perches":[{"id","pending","state","online","is_live","parent","machine"}]}
std::expected<std::string, Error> to_json(const PerchesView& view);
// {"since","until","perches":[...],"edges":[{"from","to","count","last_at"}]}
std::expected<std::string, Error> to_json(const TalkGraph& graph);
// {"url","port"}
std::string to_json(const WebReady& ready);
// {"machine":...,"perches":[{"id","state","online","is_live","pending"}]},
// with online and is_live as 0 or 1 (what every relay reads), and, when
// there are some, "leases": [{"first_commit","repo","holder","paths",
// "exclusive" (0 or 1),"reason","taken_at","expires_at"}]; a value without
// them (an older relay's) has none.
std::string to_json(const MachinePresence& presence);
// {"perch"?,"messages":[...]}: each message's record, with "matches" (the
// byte ranges of its body a search found, as [first, end) pairs) when it has any.
std::expected<std::string, Error> to_json(const LogFeed& feed);

}  // namespace vesk
