// Replays: a game that enters the table keeps a replay beside it that
// plays back to its record; table shifts keep each file with its entry, a
// reset removes them, a stale or foreign file is not played; a session
// recorded with --record runs again to the same state; hostile replay
// files are refused with a message and exit 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "harness.h"

namespace murel_test {
namespace {

// A game that enters the table (table_game_script), then a dump of the
// inserted table.
std::string game_script(int drops, const std::string& name) {
  return table_game_script(drops, name) + "dump -\n";
}

std::vector<fs::path> replay_files(const Sandbox& box) {
  std::vector<fs::path> found;
  if (!fs::exists(box.config() / "replays")) return found;
  for (const auto& e : fs::directory_iterator(box.config() / "replays")) {
    if (e.path().extension() == ".replay") found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

json stats(const json& record) {
  json s = record;
  s.erase("name");
  s.erase("crc");
  return s;
}

// Plays back table entry `n` (or a file), with a script alongside.
Outcome replay(const Sandbox& box, const std::string& what, const std::string& script = "") {
  return run_murel(box, script, {"--replay", what});
}

TEST(Replays, AGameInTheTableKeepsAReplayThatPlaysBackToItsRecord) {
  Sandbox box;
  const Outcome game = run_murel(box, game_script(20, "ALICE"), {"--seed", "7"});
  ASSERT_EQ(game.exit_code, 0) << game.err;
  ASSERT_EQ(game.dumps.size(), 1u);
  const json entry = game.dumps[0]["high_scores"][0];
  ASSERT_EQ(entry["name"], "ALICE");
  ASSERT_GT(entry["score"].get<int>(), 0);
  ASSERT_EQ(replay_files(box).size(), 1u);

  // Watched with a script alongside: it stops in ENTER_NAME with exactly
  // the recorded statistics, the table and the run count untouched.
  const std::string store_before = read_file(box.store());
  const Outcome watched = replay(box, "1", "wait ENTER_NAME\ndump -\n");
  EXPECT_EQ(watched.exit_code, 0) << watched.err;
  ASSERT_EQ(watched.dumps.size(), 1u);
  EXPECT_EQ(stats(watched.dumps[0]["current"]), stats(entry));
  EXPECT_NE(watched.err.find("ended as it was recorded"), std::string::npos) << watched.err;
  EXPECT_EQ(read_file(box.store()), store_before) << "a replay saved something";
  EXPECT_EQ(replay_files(box).size(), 1u);

  // The same file named on the command line; Space pauses (no frame
  // steps), Esc ends it before its end.
  const std::string file = replay_files(box)[0].string();
  const Outcome paused =
      replay(box, file, "frames 100\ndump -\nkey SPACE\nframes 100\ndump -\nkey ESC\nframes 5\n");
  EXPECT_EQ(paused.exit_code, 0) << paused.err;
  ASSERT_EQ(paused.dumps.size(), 2u);
  EXPECT_EQ(paused.dumps[0]["frame_counter"], paused.dumps[1]["frame_counter"]);
  EXPECT_EQ(paused.dumps[0]["current"], paused.dumps[1]["current"]);
  EXPECT_EQ(paused.err.find("ended as"), std::string::npos) << paused.err;

  // A record this build does not reach is said to differ: exit 4.
  std::string text = read_file(file);
  const std::string score = " " + std::to_string(entry["score"].get<int>()) + " ";
  const std::size_t at = text.find(score);
  ASSERT_NE(at, std::string::npos);
  const std::uint32_t crc = entry["crc"].get<std::uint32_t>();
  const std::uint32_t old_score = entry["score"].get<std::uint32_t>();
  const std::size_t line_end = text.find('\n', at);
  std::string record_line = text.substr(0, line_end);
  record_line.replace(at, score.size(), " " + std::to_string(old_score + 1) + " ");
  const std::string crc_text = std::to_string(crc);
  record_line.replace(record_line.rfind(crc_text), crc_text.size(),
                      std::to_string(crc ^ old_score ^ (old_score + 1)));
  write_file(box.dir() / "differs.replay", record_line + text.substr(line_end));
  const Outcome differs = replay(box, (box.dir() / "differs.replay").string());
  EXPECT_EQ(differs.exit_code, 4) << differs.err;
  EXPECT_NE(differs.err.find("differs from its record"), std::string::npos) << differs.err;
  // Only what differs is named: the score, not the cells that agree.
  EXPECT_NE(differs.err.find(" points (recorded " + std::to_string(old_score + 1) + ")"),
            std::string::npos)
      << differs.err;
  EXPECT_EQ(differs.err.find("cells"), std::string::npos) << differs.err;
  // An output that cannot be written outranks the difference.
  if (fs::exists("/dev/full")) {
    const Outcome full = run_murel(
        box, "", {"--replay", (box.dir() / "differs.replay").string(), "--exit-dump", "/dev/full"});
    EXPECT_EQ(full.exit_code, 5) << full.err;
  }

  // A damaged record empties the table, but a run that could not believe
  // the stored table removes no replay: the store put back finds it.
  const std::string good_store = read_file(box.store());
  std::string damaged = good_store;
  const std::size_t name = damaged.find("\"p00_ndata0\"=hex:");
  ASSERT_NE(name, std::string::npos);
  damaged[name + 17] = damaged[name + 17] == '0' ? '1' : '0';
  write_file(box.store(), damaged);
  ASSERT_EQ(run_murel(box, "frames 2\n").exit_code, 0);
  EXPECT_EQ(replay_files(box).size(), 1u);
  write_file(box.store(), good_store);
  EXPECT_EQ(replay(box, "1").exit_code, 0);
}

// The animated backgrounds draw from the game's random generator: with each
// of them running (and the terminal opened in the middle of the game, and a
// recapture that takes the key waiting behind it) the replay still reaches
// exactly the record.
TEST(Replays, EveryAnimatedBackgroundReplaysWithTheGame) {
  const struct {
    const char* name;
    const char* menu;  // the menu command that leaves this one running
  } backgrounds[] = {
      {"none", "menu 212\n"}, {"fractal", ""}, {"dust", "menu 213\n"}, {"swarm", "menu 214\n"}};
  for (const auto& b : backgrounds) {
    std::string game = game_script(20, "ANIM");
    const std::string start = "wait WAIT_START\n";
    game.insert(start.size(), b.menu);
    game.insert(game.find("down 1\n"),
                "key F12\ntype ls\nkey ENTER\nkey F12\nkey D\nkey LEFT\nmove 30 40\nframes 3\n");
    bool played = false;
    for (int seed = 1; seed < 20 && !played; ++seed) {
      Sandbox box;
      const Outcome run = run_murel(box, game, {"--seed", std::to_string(seed)});
      if (run.exit_code != 0) continue;  // no points: not in the table
      played = true;
      const Outcome watched = replay(box, "1", "wait ENTER_NAME\ndump -\n");
      EXPECT_EQ(watched.exit_code, 0) << b.name << ": " << watched.err;
      ASSERT_EQ(watched.dumps.size(), 1u) << b.name;
      EXPECT_EQ(stats(watched.dumps[0]["current"]), stats(run.dumps.at(0)["high_scores"][0]))
          << b.name;
    }
    EXPECT_TRUE(played) << b.name;
  }
}

TEST(Replays, EachFileStaysWithItsEntryAsTheTableShiftsAndGoesWithIt) {
  Sandbox box;
  const Outcome first = run_murel(box, game_script(20, "FIRST"), {"--seed", "7"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const json first_entry = first.dumps.at(0)["high_scores"][0];
  // A better game (a seed found on a store of its own) pushes it to entry 2.
  std::string seed;
  for (int s = 11; s < 60 && seed.empty(); ++s) {
    Sandbox trial;
    const Outcome t = run_murel(trial, game_script(30, "SECOND"), {"--seed", std::to_string(s)});
    if (t.exit_code == 0 && t.dumps.at(0)["high_scores"][0]["score"] > first_entry["score"]) {
      seed = std::to_string(s);
    }
  }
  ASSERT_FALSE(seed.empty());
  const Outcome second = run_murel(box, game_script(30, "SECOND"), {"--seed", seed});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const json table = second.dumps.at(0)["high_scores"];
  ASSERT_EQ(table[0]["name"], "SECOND");
  ASSERT_EQ(table[1], first_entry);
  ASSERT_EQ(replay_files(box).size(), 2u);

  for (int n = 1; n <= 2; ++n) {
    const Outcome watched = replay(box, std::to_string(n), "wait ENTER_NAME\ndump -\n");
    EXPECT_EQ(watched.exit_code, 0) << watched.err;
    ASSERT_EQ(watched.dumps.size(), 1u);
    EXPECT_EQ(stats(watched.dumps[0]["current"]), stats(table[n - 1])) << "entry " << n;
  }
  const Outcome empty = replay(box, "3");
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_NE(empty.err.find("table entry 3 is empty"), std::string::npos) << empty.err;

  // A file whose entry is not in this table (copied from elsewhere, or an
  // entry since edited) is not played, and goes at the next save.
  Sandbox other;
  ASSERT_EQ(run_murel(other, game_script(20, "OTHER"), {"--seed", "5"}).exit_code, 0);
  ASSERT_EQ(replay_files(other).size(), 1u);
  fs::copy_file(replay_files(box)[0], other.config() / "replays" / "0000000000000000-1.replay");
  fs::copy_file(replay_files(box)[0], other.config() / "replays" / replay_files(box)[0].filename());
  const Outcome stale = replay(other, "1");
  EXPECT_EQ(stale.exit_code, 0) << stale.err;  // its own replay still plays
  ASSERT_EQ(run_murel(other, "").exit_code, 0);
  EXPECT_EQ(replay_files(other).size(), 1u);

  // What a killed write left is cleared at the next save; other files stay.
  const fs::path killed =
      box.config() / "replays" / (replay_files(box)[0].filename().string() + ".AbC123");
  const fs::path foreign = box.config() / "replays" / "notes.txt";
  write_file(killed, "half a replay");
  write_file(foreign, "mine");
  ASSERT_EQ(run_murel(box, "").exit_code, 0);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(replay_files(box).size(), 2u);

  // Reset scores: every replay goes with its entry.
  ASSERT_EQ(run_murel(box, "wait WAIT_START\nmenu 206\nframes 1\n").exit_code, 0);
  EXPECT_TRUE(replay_files(box).empty());
  const Outcome none = replay(box, "1");
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.err.find("table entry 1 is empty"), std::string::npos) << none.err;
}

TEST(Replays, TwoCopiesSavingAtOnceKeepEveryEntrysOwnReplay) {
  Sandbox box;
  write_file(box.dir() / "a.txt", game_script(20, "ANN"));
  write_file(box.dir() / "b.txt", game_script(20, "BEN"));
  std::string both;
  for (const char* who : {"a", "b"}) {
    both += quote(MUREL_BINARY) + " --headless --seed 7 --config-dir " +
            quote(box.config().string()) + " --script " +
            quote((box.dir() / (std::string(who) + ".txt")).string()) + " >/dev/null 2>&1 & ";
  }
  ASSERT_EQ(std::system((both + "wait").c_str()), 0);
  // Whatever the table kept of the two, every entry of it has its own
  // replay and no replay is left without its entry.
  const Outcome table = run_murel(box, "dump -\n");
  ASSERT_EQ(table.dumps.size(), 1u);
  int entries = 0;
  for (int n = 1; n <= 10; ++n) {
    const json& entry = table.dumps[0]["high_scores"][n - 1];
    if (entry["score"] == 0) continue;
    ++entries;
    const Outcome watched = replay(box, std::to_string(n), "wait ENTER_NAME\ndump -\n");
    EXPECT_EQ(watched.exit_code, 0) << watched.err;
    ASSERT_EQ(watched.dumps.size(), 1u);
    EXPECT_EQ(stats(watched.dumps[0]["current"]), stats(entry));
  }
  EXPECT_GE(entries, 1);
  EXPECT_EQ(replay_files(box).size(), static_cast<std::size_t>(entries));
}

TEST(Replays, AnEntryWithoutAReplaySaysSo) {
  Sandbox box;
  ASSERT_EQ(run_murel(box, game_script(20, "ALICE"), {"--seed", "7"}).exit_code, 0);
  for (const fs::path& f : replay_files(box)) fs::remove(f);
  const Outcome none = replay(box, "1");
  EXPECT_EQ(none.exit_code, 2);
  // The name as the table draws it.
  EXPECT_NE(none.err.find("table entry 1 (alice, "), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("has no replay"), std::string::npos) << none.err;
  // An empty entry names the store it was looked for in.
  const Outcome empty = replay(box, "2");
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_NE(empty.err.find("is empty in the settings store " + box.store().string()),
            std::string::npos)
      << empty.err;
}

// A headless run without --config-dir reads a store of its own: the
// message says so and names the option; the keys that steer a watched
// replay are not offered where nobody watches.
TEST(Replays, AHeadlessReplaySaysWhereItLookedAndOffersNoKeys) {
  Sandbox box;
  const fs::path err = box.dir() / "err.txt";
  const std::string own =
      quote(MUREL_BINARY) + " --headless --replay 1 2>" + quote(err.string()) + " </dev/null";
  const int status = std::system(own.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << read_file(err);
  EXPECT_NE(read_file(err).find("own store"), std::string::npos) << read_file(err);
  EXPECT_NE(read_file(err).find("--config-dir"), std::string::npos) << read_file(err);

  ASSERT_EQ(run_murel(box, game_script(20, "ALICE 2"), {"--seed", "7"}).exit_code, 0);
  const Outcome watched = replay(box, "1");
  EXPECT_EQ(watched.exit_code, 0) << watched.err;
  EXPECT_NE(watched.err.find("replaying alice 2's game"), std::string::npos) << watched.err;
  EXPECT_NE(watched.err.find("The replay of alice 2's game ended"), std::string::npos)
      << watched.err;
  EXPECT_EQ(watched.err.find("ALICE"), std::string::npos) << watched.err;
  EXPECT_EQ(watched.err.find("Esc or Q"), std::string::npos) << watched.err;
}

// Space shows "paused" over the view while it holds the replay; resumed,
// the frames are exactly those of a replay never paused, and it ends as
// recorded.
TEST(Replays, APausedReplayShowsItAndResumesAsRecorded) {
  Sandbox box;
  std::string game = game_script(20, "ALICE");
  game.insert(std::string("wait WAIT_START\n").size(), "menu 212\n");  // a still background
  ASSERT_EQ(run_murel(box, game, {"--seed", "7"}).exit_code, 0);
  const fs::path before = box.dir() / "before.raw", paused = box.dir() / "paused.raw",
                 resumed = box.dir() / "resumed.raw", plain = box.dir() / "plain.raw";
  // Held still, and moved while held (the window is drawn again under the
  // label then): what follows is the frame of a replay never paused.
  for (const std::string move : {"", "move 20 30\n"}) {
    const Outcome held =
        replay(box, "1",
               "frames 100\nrawshot " + before.string() + "\nkey SPACE\nframes 5\n" + move +
                   "frames 5\nrawshot " + paused.string() + "\nkey SPACE\nframes 1\nrawshot " +
                   resumed.string() + "\nwait ENTER_NAME\ndump -\n");
    EXPECT_EQ(held.exit_code, 0) << held.err;
    EXPECT_NE(held.err.find("ended as it was recorded"), std::string::npos) << held.err;
    const Outcome straight = replay(box, "1",
                                    "frames 100\n" + move + "frames 1\nrawshot " + plain.string() +
                                        "\nwait ENTER_NAME\ndump -\n");
    ASSERT_EQ(straight.exit_code, 0) << straight.err;
    ASSERT_EQ(held.dumps.size(), 1u);
    ASSERT_EQ(straight.dumps.size(), 1u);
    EXPECT_EQ(held.dumps[0]["current"], straight.dumps[0]["current"]) << move;

    const std::string a = read_file(before), b = read_file(paused);
    ASSERT_EQ(a.size(), 640u * 480u * 4u);
    ASSERT_EQ(b.size(), a.size());
    // The paused view differs only where the label is, in the middle.
    int changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      const std::size_t x = i / 4 % 640, y = i / 4 / 640;
      ASSERT_TRUE(x >= 250 && x < 390 && y >= 230 && y < 250) << move << x << "," << y;
      ++changed;
    }
    EXPECT_GT(changed, 100) << move;
    EXPECT_TRUE(read_file(resumed) == read_file(plain)) << move << ": the label stayed";
  }
}

TEST(Replays, AFileUnderAnotherNameIsStillTheEntrysReplay) {
  Sandbox box;
  ASSERT_EQ(run_murel(box, game_script(20, "ALICE"), {"--seed", "7"}).exit_code, 0);
  ASSERT_EQ(replay_files(box).size(), 1u);
  fs::rename(replay_files(box)[0], box.config() / "replays" / "kept-by-hand.replay");
  const Outcome played = replay(box, "1");
  EXPECT_EQ(played.exit_code, 0) << played.err;
  EXPECT_NE(played.err.find("ended as it was recorded"), std::string::npos) << played.err;
}

TEST(Replays, AFolderOfReplaysThatCannotBeWrittenIsSaidOnce) {
  const struct {
    const char* what;
    std::function<void(const Sandbox&)> make;
  } cases[] = {
      {"a file in its place", [](const Sandbox& b) { write_file(b.config() / "replays", "mine"); }},
      {"a link to nothing",
       [](const Sandbox& b) { fs::create_symlink("gone/replays", b.config() / "replays"); }},
  };
  for (const auto& c : cases) {
    Sandbox box;
    c.make(box);
    const Outcome game = run_murel(box, game_script(20, "ALICE"), {"--seed", "7"});
    EXPECT_EQ(game.exit_code, 0) << c.what << game.err;
    ASSERT_EQ(game.dumps.size(), 1u) << c.what;
    EXPECT_EQ(game.dumps[0]["high_scores"][0]["name"], "ALICE") << c.what;
    const auto said = game.err.find("cannot write the replays in");
    EXPECT_NE(said, std::string::npos) << c.what << game.err;
    EXPECT_EQ(game.err.find("cannot write the replays in", said + 1), std::string::npos)
        << c.what << game.err;
    // The scores are kept all the same.
    EXPECT_EQ(run_murel(box, "dump -\n").dumps.at(0)["high_scores"][0]["name"], "ALICE") << c.what;
  }
}

TEST(Replays, ASessionRecordedWithRecordRunsAgainToTheSameState) {
  Sandbox box;
  const fs::path session = box.dir() / "session.txt";
  // Menus, a popup answered, a drag, the terminal, recaptures of the same
  // screen and of another, a game.
  std::string other = "P6\n700 500\n255\n";
  for (int i = 0; i < 700 * 500; ++i) other += std::string{'\x20', static_cast<char>(i), '\x60'};
  write_file(box.dir() / "other.ppm", other);
  const std::string script =
      "wait WAIT_START\npress left 100 100\nmouse 130 120 1\nrelease left 130 120\n"
      "popup 213\npress right 50 50\nrelease right 50 50\nframes 20\nmove -20 7\nkey F12\n"
      "type ls\nkey ENTER\nkey F12\nframes 3\nkey SPACE\nkey D\nframes 2\ndesktop other.ppm\n"
      "key D\nframes 30\n" +
      game_script(4, "REC").substr(std::string("wait WAIT_START\nkey SPACE\n").size());
  const Outcome recorded =
      run_murel(box, script, {"--seed", "99", "--record", session.string(), "--exit-dump", "-"});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  ASSERT_EQ(recorded.dumps.size(), 2u);
  EXPECT_NE(recorded.err.find("with a photo of your screen"), std::string::npos);
  const std::string text = read_file(session);
  EXPECT_NE(text.find("seed 99\n"), std::string::npos);
  EXPECT_NE(text.find("popup 213\n"), std::string::npos);
  EXPECT_NE(text.find("move -20 7\n"), std::string::npos);
  // The first recapture photographed the screen of the start again: one
  // file for both, a second for the other screen, each the player's alone.
  std::size_t first_photo = 0, uses = 0;
  for (const std::string& line : lines_of(text)) {
    if (line == "desktop session.txt.desktop-1.png") ++first_photo;
    if (line.rfind("desktop ", 0) == 0) ++uses;
  }
  EXPECT_EQ(first_photo, 2u) << text;
  EXPECT_EQ(uses, 3u) << text;
  EXPECT_NE(text.find("desktop session.txt.desktop-2.png\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(box.dir() / "session.txt.desktop-3.png"));
  for (const char* name :
       {"session.txt", "session.txt.desktop-1.png", "session.txt.desktop-2.png"}) {
    EXPECT_EQ(fs::status(box.dir() / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }

  // Anywhere, with no store of its own and no options: the same state.
  Sandbox elsewhere;
  fs::copy(box.dir(), elsewhere.dir() / "copy", fs::copy_options::recursive);
  const std::string again = "cd " + quote((elsewhere.dir() / "copy").string()) + " && " +
                            quote(MUREL_BINARY) +
                            " --headless --script session.txt --exit-dump - 2>/dev/null";
  std::FILE* p = popen(again.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(p), 0);
  json a = recorded.dumps[1], b = json::parse(out);
  for (json* d : {&a, &b}) {
    d->erase("clock_ms");
    d->erase("fps_history");
  }
  EXPECT_EQ(a.dump(1), b.dump(1));

  // The command line's other words go with it: "term" starts in the
  // terminal there too.
  const fs::path terminal = box.dir() / "terminal.txt";
  const Outcome in_terminal =
      run_murel(box, "frames 5\ntype ls\nkey ENTER\nframes 2\n",
                {"determine", "--record", terminal.string(), "--exit-dump", "-"});
  ASSERT_EQ(in_terminal.exit_code, 0) << in_terminal.err;
  EXPECT_NE(read_file(terminal).find("\nwords determine\n"), std::string::npos);
  const Outcome terminal_again = run_murel(box, read_file(terminal), {"--exit-dump", "-"});
  ASSERT_EQ(terminal_again.dumps.size(), 1u) << terminal_again.err;
  EXPECT_EQ(terminal_again.dumps[0]["GameState"], 13);
  EXPECT_EQ(terminal_again.dumps[0]["console"], in_terminal.dumps.at(0)["console"]);

  // Without the photo the desktop keeps its size, and the plain background.
  const fs::path plain = box.dir() / "plain.txt";
  ASSERT_EQ(
      run_murel(box, "frames 3\n", {"--record", plain.string(), "--record-no-desktop"}).exit_code,
      0);
  EXPECT_NE(read_file(plain).find("desktop-size 1280 1024\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(box.dir() / "plain.txt.desktop-1.png"));
}

// A replay whose end frame is the largest there is would play for hours: a
// signal ends it at once through the normal shutdown, exit 0 and no
// verdict, as Esc does.
TEST(Replays, ASignalEndsAReplayAtOnce) {
  Sandbox box;
  ASSERT_EQ(run_murel(box, game_script(20, "ALICE"), {"--seed", "7"}).exit_code, 0);
  std::string text = read_file(replay_files(box).at(0));
  const std::size_t end = text.rfind("\nend ");
  ASSERT_NE(end, std::string::npos);
  const std::size_t frame = text.find(' ', end + 5) + 1;
  text.replace(frame, text.find('\n', frame) - frame, "4294967295");
  const fs::path file = box.dir() / "endless.replay";
  write_file(file, text);

  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path err = box.dir() / "stderr.txt";
    fs::remove(err);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      const int log = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(log, 2);
      std::string config = box.config().string(), replay_file = file.string();
      char* argv[] = {const_cast<char*>(MUREL_BINARY),
                      const_cast<char*>("--headless"),
                      const_cast<char*>("--config-dir"),
                      config.data(),
                      const_cast<char*>("--replay"),
                      replay_file.data(),
                      nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    // Until the replay has begun, polled; the deadline only catches a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(err).find("replaying") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(read_file(err).find("replaying"), std::string::npos) << read_file(err);
    ::kill(child, sig);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "signal " << sig << ": the replay played on";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
    const std::string said = read_file(err);
    EXPECT_EQ(said.find("ended as"), std::string::npos) << said;
    EXPECT_EQ(said.find("differs"), std::string::npos) << said;
  }
}

TEST(Replays, HostileReplayFilesAreRefusedWithAMessage) {
  Sandbox box;
  ASSERT_EQ(run_murel(box, game_script(20, "ALICE"), {"--seed", "7"}).exit_code, 0);
  const std::string good = read_file(replay_files(box).at(0));
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  const std::size_t events = good.find("\nevents ");
  ASSERT_NE(events, std::string::npos);
  std::size_t cut = events + 1;
  for (int line = 0; line < 4; ++line) cut = good.find('\n', cut) + 1;
  const std::size_t animation = good.find("\nanimation ") + 11;
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "empty"},
      {"foreign text", "Windows Registry Editor Version 5.00\r\n", "not a murel replay"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           std::string(500, '\xff'),
       "not a murel replay"},
      {"a later format", replace("murel replay 1\n", "murel replay 2\n"), "format 2"},
      {"cut in the header", good.substr(0, 200), "line"},
      {"cut in the events", good.substr(0, cut), "ends inside its events"},
      {"no trailer", good.substr(0, good.size() - 14), "end-of-replay"},
      {"a record altered", replace("record ", "record 41"), "line 2"},
      {"no fractal maps", good.substr(0, animation) + "0" + good.substr(animation + 1),
       "out of range"},
      {"a huge event count", replace("\nevents ", "\nevents 99999999999"), "out of range"},
      {"text after the end", good + "more\n", "after the end"},
  };
  for (const auto& c : cases) {
    write_file(box.dir() / "bad.replay", c.text);
    const Outcome r = replay(box, (box.dir() / "bad.replay").string());
    EXPECT_EQ(r.exit_code, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
  // Events of a kind no player sends: the window's destruction.
  const std::size_t first_event = good.find('\n', events + 1) + 1;
  std::string destroy = good;
  destroy.insert(first_event, "0 m 2 0 0\n");
  const std::string count_line = good.substr(events + 1, first_event - events - 2);
  const long long count = std::stoll(count_line.substr(7));
  destroy.replace(events + 1, count_line.size(), "events " + std::to_string(count + 1));
  write_file(box.dir() / "bad.replay", destroy);
  const Outcome r = replay(box, (box.dir() / "bad.replay").string());
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("does not come from outside"), std::string::npos) << r.err;

  // Not a file at all.
  const Outcome folder = replay(box, box.dir().string());
  EXPECT_EQ(folder.exit_code, 2);
  EXPECT_NE(folder.err.find("not a regular file"), std::string::npos) << folder.err;
  const Outcome missing = replay(box, (box.dir() / "nothing.replay").string());
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("cannot read the replay"), std::string::npos) << missing.err;
}

TEST(Replays, TheCommandLineAndTheScriptLinesSayWhatIsWrong) {
  Sandbox box;
  const struct {
    std::vector<std::string> args;
    std::string script;
    const char* says;
  } cases[] = {
      {{"--replay", "11"}, "", "entries 1 to 10"},
      {{"--replay", "1", "--record", "x.txt"}, "", "cannot be used together"},
      {{"--record-no-desktop"}, "", "goes with --record"},
      {{}, "frames 1\nseed 5\n", "script line 2: a start option comes before every command"},
      {{}, "desktop-size 0 10\n", "script line 1: desktop-size"},
      {{}, "desktop nothing.ppm\n", "cannot read desktop picture"},
      {{"--record", "/nonexistent/folder/x.txt"}, "", "cannot write the recording"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_murel(box, c.script, c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace murel_test
