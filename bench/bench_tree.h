#pragma once
// The generated tree that the peer benches scan: file i lies in one of `folders` folders (25 top folders,
// the rest below them); every tenth file copies the content of the file before it under another name, and
// sizes repeat every 97 files, so the deep phase has candidates of equal size and different content too.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace qd::bench {

inline std::string tree_folder_of(std::size_t i, std::size_t folders) {
  const std::size_t f = i % folders;
  const std::size_t top = f % 25;
  return f < 25 ? "t" + std::to_string(top) : "t" + std::to_string(top) + "/s" + std::to_string(f);
}

inline std::string tree_path_of(std::size_t i, std::size_t folders) {
  return tree_folder_of(i, folders) + "/file " + std::to_string(i) + ".bin";
}

inline std::string tree_content_of(std::size_t i) {
  const std::size_t source = i % 10 == 9 ? i - 1 : i;
  std::string body(100 + (source % 97) * 37, static_cast<char>('a' + source % 26));
  const std::string tag = std::to_string(source);
  body.replace(0, tag.size(), tag);
  return body;
}

// Puts the first `files` files of the tree through `put(path, content)` from 16 threads at once, the way the
// benches fill a peer's bucket or container before they scan it.
template <class Put>
void upload_tree(std::size_t files, std::size_t folders, Put put) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 16; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < files; i = next++) put(tree_path_of(i, folders), tree_content_of(i));
    });
  }
  for (auto& t : workers) t.join();
}

}  // namespace qd::bench
