// Replays: every game is recorded from new_game to its end (ENTER_NAME or
// SHOW_STATS) as the state its frames read and the messages that reached
// it, frame by frame; a game that enters the high-score table keeps its
// recording in the store's folder beside the table. A replay plays such a
// recording back; a session recording writes the whole run as a headless
// script. The text format is described in docs/replays.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "bgfx/bgfx.h"
#include "game/game.h"
#include "platform/platform.h"
#include "replay/snapshot.h"
#include "term/term.h"

namespace murel {

constexpr int REPLAY_VERSION = 1;

// What reached the game between two frames.
struct ReplayEvent {
  enum Kind : char {
    message = 'm',  // taken by the frame loop
    taken = 't',    // taken while the desktop capture emptied the queue
    popup = 'p',    // the answer of the popup menu the message before opened
    posted = 'q',   // a message the program posted itself reached the game
  };
  std::uint32_t frame = 0;  // frames stepped since new_game
  Kind kind = message;
  std::uint32_t id = 0;  // message id, or the popup's command (0 dismissed)
  std::uint32_t wparam = 0;
  std::uint32_t lparam = 0;
};

struct Replay {
  PlayerRecord record = {};  // the table entry the game became
  std::int32_t end_state = ENTER_NAME;
  std::uint32_t end_frame = 0;
  GameSnapshot start;
  std::vector<ReplayEvent> events;
};

// ---- The file -------------------------------------------------------------
std::string format_replay(const Replay& replay);
// False with a reason when the text is not a whole, plausible replay.
Result parse_replay(const std::string& text, Replay& out, std::string& error);
// Only the record of the header, for matching files with table entries.
Result parse_replay_record(const std::string& text, PlayerRecord& out);
// The part of a file name that names the record, and a whole file name.
std::string replay_record_key(const PlayerRecord& record);
std::string replay_file_name(const PlayerRecord& record, std::uint32_t unique);
bool same_record(const PlayerRecord& a, const PlayerRecord& b);

void capture_snapshot(GameSnapshot& s);
// Puts the program in the state of `s` and starts the game as new_game does.
void start_from_snapshot(const GameSnapshot& s);

// What the command line asks of the replay layers: a replay to play back
// (--replay N or --replay FILE, its text read by the entry) or a session
// to record (--record FILE, --record-no-desktop).
struct ReplayOptions {
  int replay_entry = 0;     // table entry 1 to 10, 0 none
  std::string replay_file;  // "" none
  std::string replay_text;
  std::string record_file;  // "" no session script
  bool record_no_desktop = false;

  // Whether a replay is to be played back rather than games recorded.
  bool replaying() const { return replay_entry > 0 || !replay_file.empty(); }
};

// ---- Recording (journal.cpp) ----------------------------------------------
// Wraps the run's backend: records every game, and the whole session as a
// script when `opts.record_file` is set, starting with the run's `words`
// (nullptr with a reason when that file cannot be written).
std::unique_ptr<Platform> make_journal(Platform& inner, const ReplayOptions& opts,
                                       const std::string& words, std::string& error);
// The seed the run started with, for the session script.
void journal_seed(std::uint32_t seed);
// The journal's ears for the game's own news (new_game, the end of a game,
// its place in the table, a save of the settings); empty without a journal.
RecordingSink recording_sink();
// The start could not believe the stored table (and emptied it): this run
// then removes no replay file, so that a store put back by hand finds its
// replays still there.
void journal_table_rejected();
// Under the replay lock: writes the recordings of the games that entered
// the table and removes the files whose entry left it. It runs after every
// save of the settings (RecordingSink::settings_saved); a replay run saves
// nothing.
void save_replays();

// ---- Playing back (player.cpp) --------------------------------------------
// Wraps the run's backend for --replay. Its exit code is 4 when the game
// played back ended otherwise than its record says.
std::unique_ptr<Platform> make_replay_player(Platform& inner);
// Once the settings are loaded: the replay of --replay FILE or of the
// table entry --replay N; false with a message on standard error. `store`
// says where the table was read, for an entry with no game in it.
Result load_replay(const ReplayOptions& opts, const std::string& store);
// After the start: puts the game in the replay's start state. `viewer`:
// someone watches in a window, and is told the keys that steer it.
void begin_replay(bool viewer);
// Whether this run plays a replay back (then nothing is saved).
bool replay_running();
// The frames the replay being played takes to its recorded end; 0 when none.
std::uint32_t replay_frames();

}  // namespace murel
