// Start-up of the app against a blank web view program (startup_blank), interleaved, N runs, medians:
//  - first paint: from fork to the first moment one of the program's mapped windows shows more than one
//    colour on the X server, i.e. its page has painted (the app's splash image, the blank page's one word).
//    Both programs are watched the same way from outside, so neither needs a marker of its own.
//  - idle CPU: utime+stime of every process in the program's tree (web and network processes included),
//    from --idle-from seconds after start for --idle-for seconds, as a share of one core, per process too.
// Each start gets a fresh HOME, so every app run starts as a first run. Run on an X server of its own:
//   scripts/build-app /tmp/rel && cmake --build build --target startup_bench startup_blank
//   taskset -c 6,7 xvfb-run -a -s "-screen 0 1280x800x24" build/bench/startup_bench
//       --app /tmp/rel/src/app/qd-nimbrel [--app ANOTHER-BUILD] --blank build/bench/startup_blank
//       [--runs 5] [--idle-from 5] [--idle-for 30]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::vector<std::string> apps;  // more than one (e.g. a build before and after a change) share the runs
  std::string blank;
  int runs = 5;
  double idle_from = 5;
  double idle_for = 30;
};

struct ProcessTicks {
  std::string name;
  long long ticks = 0;           // utime + stime
  long long ended_children = 0;  // cutime + cstime: of the children it has reaped
};

struct RunResult {
  std::optional<double> first_paint_ms;
  double idle_percent = 0;
  std::map<std::string, double> idle_by_process;  // share of one core, by process name
};

int ignore_x_error(Display*, XErrorEvent*) {
  return 0;  // a window can go between listing it and reading it
}

std::optional<long> window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      !data)
    return std::nullopt;
  std::optional<long> pid;
  if (format == 32 && count == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

bool shows_more_than_one_colour(XImage* image) {
  if (image->bits_per_pixel != 32) return false;
  const unsigned long mask = image->red_mask | image->green_mask | image->blue_mask;
  const auto* first = reinterpret_cast<const std::uint32_t*>(image->data);
  const std::uint32_t base = *first & mask;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x)
      if ((row[x] & mask) != base) return true;
  }
  return false;
}

// Whether a mapped top-level window of the process shows its page.
bool has_painted(Display* display, pid_t pid, Atom pid_atom) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  bool painted = false;
  for (unsigned int i = 0; i < count && !painted; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    if (window_pid(display, children[i], pid_atom) != pid) continue;
    XImage* image = XGetImage(display, children[i], 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) continue;
    painted = shows_more_than_one_colour(image);
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return painted;
}

std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::ifstream children("/proc/" + std::to_string(out[i]) + "/task/" + std::to_string(out[i]) + "/children");
    pid_t child = 0;
    while (children >> child) out.push_back(child);
  }
  return out;
}

std::string read_stat(pid_t pid) {
  std::string out;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[1024];
    std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    out.assign(buffer, n);
    std::fclose(f);
  }
  return out;
}

std::optional<ProcessTicks> process_ticks(pid_t pid) {
  std::string stat = read_stat(pid);
  auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long times[4] = {};  // fields 14 to 17
  for (int i = 3; i <= 17 && rest >> field; ++i)
    if (i >= 14) times[i - 14] = std::stoll(field);
  return ProcessTicks{stat.substr(open + 1, close - open - 1), times[0] + times[1], times[2] + times[3]};
}

std::map<pid_t, ProcessTicks> tree_ticks(pid_t root) {
  std::map<pid_t, ProcessTicks> out;
  for (pid_t pid : process_tree(root))
    if (auto t = process_ticks(pid)) out[pid] = *t;
  return out;
}

// Gone, or a zombie nobody reaps (the web processes outlive the program they belonged to).
bool process_gone(pid_t pid) {
  std::string stat = read_stat(pid);
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

void sleep_until(Clock::time_point at) {
  std::this_thread::sleep_until(at);
}

RunResult run_once(Display* display, Atom pid_atom, const std::string& program, const Options& options) {
  RunResult result;
  char home_template[] = "/tmp/startup_bench.XXXXXX";
  const char* home = mkdtemp(home_template);
  if (!home) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home, 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(name);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);  // the programs complain of the missing accessibility bus on every start
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool exited = false;
  const auto paint_deadline = start + 15s;
  while (Clock::now() < paint_deadline) {
    if (has_painted(display, pid, pid_atom)) {
      result.first_paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(5ms);
  }

  if (exited) {
    std::filesystem::remove_all(home);
    return result;
  }
  const auto idle_start = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.idle_from));
  const auto idle_end = idle_start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(options.idle_for));
  sleep_until(idle_start);
  auto before = tree_ticks(pid);
  const auto measured_from = Clock::now();
  sleep_until(idle_end);
  auto after = tree_ticks(pid);
  const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // A process that ends in the window (the splash's web process when the hand-over comes late) still counts:
  // its parent has reaped it, so its time is in the parent's children's time.
  std::map<std::string, long long> by_name;
  for (const auto& [p, t] : after) {
    auto it = before.find(p);
    const bool known = it != before.end();
    by_name[t.name] += t.ticks - (known ? it->second.ticks : 0);
    by_name["ended processes"] += t.ended_children - (known ? it->second.ended_children : 0);
  }
  for (const auto& [p, t] : before)
    if (!after.contains(p)) by_name["ended processes"] -= t.ticks + t.ended_children;
  long long total = 0;
  for (const auto& [name, ticks] : by_name) {
    total += ticks;
    if (ticks != 0 || name != "ended processes")
      result.idle_by_process[name] = 100.0 * static_cast<double>(ticks) / tick / seconds;
  }
  result.idle_percent = 100.0 * static_cast<double>(total) / tick / seconds;

  // Ends the program, then waits for the rest of its tree, which ends once the program has gone.
  const auto tree = process_tree(pid);
  kill(pid, SIGTERM);
  const auto kill_deadline = Clock::now() + 5s;
  bool reaped = false;
  while (!reaped && Clock::now() < kill_deadline) {
    reaped = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!reaped) std::this_thread::sleep_for(10ms);
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (pid_t p : tree) {
    if (p == pid) continue;
    while (Clock::now() < kill_deadline && !process_gone(p)) std::this_thread::sleep_for(10ms);
    if (!process_gone(p)) kill(p, SIGKILL);
  }
  std::filesystem::remove_all(home);
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void usage() {
  std::fprintf(stderr,
               "usage: startup_bench --app PATH [--app PATH...] --blank PATH [--runs N] [--idle-from S] "
               "[--idle-for S]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    std::string v = argv[++i];
    if (a == "--app") o.apps.push_back(v);
    else if (a == "--blank") o.blank = v;
    else if (a == "--runs") o.runs = std::stoi(v);
    else if (a == "--idle-from") o.idle_from = std::stod(v);
    else if (a == "--idle-for") o.idle_for = std::stod(v);
    else usage();
  }
  if (o.apps.empty() || o.blank.empty() || o.runs < 1 || o.idle_for <= 0) usage();
  return o;
}

struct Summary {
  std::vector<double> paint;
  std::vector<double> idle;
  std::map<std::string, std::vector<double>> idle_by_process;
  int missed = 0;
};

void add(Summary& s, const RunResult& r, int runs_so_far) {
  if (r.first_paint_ms) s.paint.push_back(*r.first_paint_ms);
  else ++s.missed;
  s.idle.push_back(r.idle_percent);
  for (auto& [name, v] : s.idle_by_process) {
    if (!r.idle_by_process.contains(name)) v.push_back(0);
  }
  for (const auto& [name, v] : r.idle_by_process) {
    auto& list = s.idle_by_process[name];
    while (static_cast<int>(list.size()) < runs_so_far) list.push_back(0);  // absent from earlier runs
    list.push_back(v);
  }
}

void print_summary(const char* label, const Summary& s) {
  std::printf("%-6s first paint median %7.1f ms%s   idle CPU median %.3f %%  (", label, median(s.paint),
              s.missed ? " (some runs never painted)" : "", median(s.idle));
  bool first = true;
  for (const auto& [name, v] : s.idle_by_process) {
    std::printf("%s%s %.3f %%", first ? "" : ", ", name.c_str(), median(v));
    first = false;
  }
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run)\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);

  std::printf("idle CPU from %.1f s for %.1f s after start; %% of one core, all processes of the tree\n",
              options.idle_from, options.idle_for);
  // The blank program first, then each app; every run starts them in a rotated order, so none always
  // starts on caches another warmed.
  std::vector<std::string> programs{options.blank};
  programs.insert(programs.end(), options.apps.begin(), options.apps.end());
  const std::size_t n = programs.size();
  std::vector<Summary> summaries(n);
  std::vector<std::vector<double>> ratios(n);
  for (int run = 0; run < options.runs; ++run) {
    std::vector<RunResult> results(n);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t p = (k + static_cast<std::size_t>(run)) % n;
      results[p] = run_once(display, pid_atom, programs[p], options);
    }
    std::printf("run %d:", run + 1);
    for (std::size_t p = 0; p < n; ++p) {
      add(summaries[p], results[p], run);
      if (p > 0 && results[p].first_paint_ms && results[0].first_paint_ms)
        ratios[p].push_back(*results[p].first_paint_ms / *results[0].first_paint_ms);
      std::printf(" %s %s ms, idle %.3f %%%s", p == 0 ? "blank" : ("app" + std::to_string(p)).c_str(),
                  results[p].first_paint_ms ? std::to_string(static_cast<int>(*results[p].first_paint_ms)).c_str()
                                            : "never painted",
                  results[p].idle_percent, p + 1 < n ? " |" : "\n");
    }
    std::fflush(stdout);
  }
  for (std::size_t p = 0; p < n; ++p) {
    std::string label = p == 0 ? "blank" : "app" + std::to_string(p);
    std::printf("%s = %s\n", label.c_str(), programs[p].c_str());
    print_summary(label.c_str(), summaries[p]);
    if (p > 0)
      std::printf("  first paint %s/blank: ratio of medians %.3f, median of per-run ratios %.3f\n", label.c_str(),
                  median(summaries[0].paint) > 0 ? median(summaries[p].paint) / median(summaries[0].paint) : 0.0,
                  median(ratios[p]));
  }
  XCloseDisplay(display);
  return 0;
}
