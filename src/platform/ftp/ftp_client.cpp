#include "platform/ftp/ftp_client.h"

#include <algorithm>
#include <array>

namespace qd::ftp {
namespace {

// Bounds on what one reply may take, so a misbehaving server cannot fill the memory.
constexpr std::size_t kMaxLine = 8 * 1024;
constexpr std::size_t kMaxReply = 64 * 1024;
constexpr std::size_t kMaxNameList = 64 * 1024 * 1024;

bool is_positive(const Reply& reply) {
  return reply.code >= 200 && reply.code < 300;
}
// A reply that says no: the operation was refused, the connection is still good.
bool is_refusal(const Reply& reply) {
  return reply.code >= 400 && reply.code < 600;
}

std::unexpected<Error> connection_error(const Error& e) {
  return fail(e.kind, "Connection error: " + e.text);
}
std::unexpected<Error> bad_syntax() {
  return fail("Response contains an invalid syntax");
}

// The code of a reply line ("530 text", "220-text", "230"), or -1.
int code_of(std::string_view line) {
  if (line.size() < 3 ||
      !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return -1;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::string describe(const Reply& reply) {
  return "[" + std::to_string(reply.code) + "] " + reply.text;
}

std::unexpected<Error> unexpected_reply(const Reply& reply) {
  ErrorKind kind = reply.code >= 400 && reply.code < 500 ? ErrorKind::retryable : ErrorKind::permanent;
  return fail(kind, "Invalid response: " + describe(reply));
}

Result<Connection> Connection::open(std::string_view host, std::uint16_t port, net::Timeouts timeouts) {
  auto socket = net::connect_tcp(host, port, timeouts.connect, timeouts.cancel);
  if (!socket) return connection_error(socket.error());
  Connection c(std::move(*socket), timeouts);
  auto greeting = c.read_reply();
  if (!greeting) return std::unexpected(greeting.error());
  if (greeting->code != 220) return unexpected_reply(*greeting);
  return c;
}

Result<void> Connection::login(std::string_view user, std::string_view password) {
  auto reply = command("USER " + std::string(user));
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 230) return {};
  if (reply->code != 331) return unexpected_reply(*reply);
  auto pass = expect("PASS " + std::string(password), {230, 202});
  if (!pass) return std::unexpected(pass.error());
  return {};
}

Result<Reply> Connection::command(std::string_view line) {
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("Invalid command: a name or value contains a line break");
  std::string wire(line);
  wire += "\r\n";
  if (auto sent = net::write_all(socket_, wire, timeouts_.reply, timeouts_.cancel); !sent)
    return connection_error(sent.error());
  return read_reply();
}

Result<Reply> Connection::expect(std::string_view line, std::initializer_list<int> accepted) {
  auto reply = command(line);
  if (!reply) return reply;
  if (std::find(accepted.begin(), accepted.end(), reply->code) == accepted.end())
    return unexpected_reply(*reply);
  return reply;
}

Result<void> Connection::change_folder(std::string_view path) {
  auto reply = command("CWD " + std::string(path));
  if (!reply) return std::unexpected(reply.error());
  if (!is_positive(*reply)) return unexpected_reply(*reply);
  return {};
}

Result<std::optional<std::string>> Connection::current_folder() {
  auto reply = command("PWD");
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != 257) return std::nullopt;
  return quoted_folder(reply->text);
}

Result<bool> Connection::use_binary() {
  auto reply = command("TYPE I");
  if (!reply) return std::unexpected(reply.error());
  return is_positive(*reply);
}

Result<std::optional<net::Socket>> Connection::open_passive() {
  auto reply = command("PASV");
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != 227) {
    if (is_refusal(*reply)) return std::nullopt;
    return unexpected_reply(*reply);
  }
  auto port = passive_port(reply->text);
  if (!port) return fail("Invalid address: " + describe(*reply));
  // The host of the reply is ignored: a server (or whoever rewrites its replies) must not be able to send
  // the client to another machine.
  auto host = net::peer_host(socket_);
  if (!host) return connection_error(host.error());
  auto data = net::connect_tcp(*host, *port, timeouts_.connect, timeouts_.cancel);
  if (!data) return connection_error(data.error());
  return std::optional<net::Socket>(std::move(*data));
}

Result<std::optional<std::vector<std::string>>> Connection::list_names() {
  auto data = open_passive();
  if (!data) return std::unexpected(data.error());
  if (!*data) return std::nullopt;
  auto start = command("NLST");
  if (!start) return std::unexpected(start.error());
  if (is_refusal(*start)) return std::nullopt;
  if (!(start->code >= 100 && start->code < 300)) return unexpected_reply(*start);

  std::string received;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto n = net::read_some(**data, chunk, timeouts_.reply, timeouts_.cancel);
    if (!n) return connection_error(n.error());
    if (*n == 0) break;
    if (received.size() + *n > kMaxNameList)
      return fail("The server's list of names is larger than " + std::to_string(kMaxNameList >> 20) + " MiB");
    received.append(chunk.data(), *n);
  }
  data->reset();
  if (start->code < 200) {
    auto done = read_reply();
    if (!done) return std::unexpected(done.error());
    if (is_refusal(*done)) return std::nullopt;
    if (!is_positive(*done)) return unexpected_reply(*done);
  }

  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < received.size()) {
    std::size_t end = received.find('\n', at);
    if (end == std::string::npos) end = received.size();
    std::string_view line(received.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
    at = end + 1;
  }
  return std::optional(std::move(names));
}

Result<std::optional<std::uint64_t>> Connection::size(std::string_view name) {
  auto reply = command("SIZE " + std::string(name));
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != 213) return std::nullopt;
  std::string_view digits = reply->text;
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 20 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<void> Connection::remove(std::string_view path) {
  auto reply = command("DELE " + std::string(path));
  if (!reply) return std::unexpected(reply.error());
  if (!is_positive(*reply)) return unexpected_reply(*reply);
  return {};
}

Result<std::string> Connection::read_line() {
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending_.size() > kMaxLine) return bad_syntax();
    std::array<char, 4096> chunk;
    auto n = net::read_some(socket_, chunk, timeouts_.reply, timeouts_.cancel);
    if (!n) return connection_error(n.error());
    if (*n == 0) return fail(ErrorKind::retryable, "Connection error: the server closed the connection");
    pending_.append(chunk.data(), *n);
  }
}

Result<Reply> Connection::read_reply() {
  auto first = read_line();
  if (!first) return std::unexpected(first.error());
  Reply reply;
  reply.code = code_of(*first);
  if (reply.code < 0) return bad_syntax();
  reply.text = first->size() > 4 ? first->substr(4) : "";
  if (first->size() < 4 || (*first)[3] != '-') return reply;

  // Multi-line: everything up to the line that starts with the same code and a blank.
  const std::string last_prefix = first->substr(0, 3) + " ";
  const std::string more_prefix = first->substr(0, 3) + "-";
  std::size_t total = first->size();
  for (;;) {
    auto line = read_line();
    if (!line) return std::unexpected(line.error());
    total += line->size();
    if (total > kMaxReply) return bad_syntax();
    const bool last = line->starts_with(last_prefix) || *line == last_prefix.substr(0, 3);
    std::string_view words = *line;
    if (last || line->starts_with(more_prefix)) words.remove_prefix(std::min<std::size_t>(4, words.size()));
    reply.text += "\n";
    reply.text += words;
    if (last) return reply;
  }
}

std::optional<std::uint16_t> passive_port(std::string_view text) {
  // Six numbers separated by single commas; the scan restarts after anything that breaks the pattern.
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] < '0' || text[start] > '9') continue;
    if (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') continue;
    unsigned numbers[6] = {};
    std::size_t at = start;
    int count = 0;
    for (; count < 6; ++count) {
      std::size_t digits = 0;
      unsigned value = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        ++at;
        ++digits;
      }
      if (digits == 0 || digits > 3 || value > 255) break;
      numbers[count] = value;
      if (count < 5) {
        if (at >= text.size() || text[at] != ',') break;
        ++at;
      }
    }
    if (count < 6) continue;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') continue;
    const unsigned port = numbers[4] * 256 + numbers[5];
    if (port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

std::optional<std::string> quoted_folder(std::string_view text) {
  const std::size_t open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string folder;
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] != '"') {
      folder += text[at];
      continue;
    }
    if (at + 1 < text.size() && text[at + 1] == '"') {
      folder += '"';
      ++at;
      continue;
    }
    return folder;
  }
  return std::nullopt;
}

Result<Connection> open_session(std::string_view host, std::uint16_t port, std::string_view user,
                                std::string_view password, net::Timeouts timeouts) {
  auto connection = Connection::open(host, port, timeouts);
  if (!connection) return connection;
  if (auto in = connection->login(user, password); !in) return std::unexpected(in.error());
  return connection;
}

}  // namespace qd::ftp
