#pragma once
// Hostile JSON texts for the file readers, and a way to run a reader on a thread whose stack
// is as small as a Windows worker's, so that a reader that recurses per nesting level fails
// here as it would for a player (this platform's main thread has 8 MB).
#include <pthread.h>

#include <functional>
#include <string>

namespace Korvalin::Testing {

// `depth` opening brackets, closed again when `closed`: about 100 KB at depth 50,000.
inline std::string NestedArrays(size_t depth, bool closed = true) {
  return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
}
inline std::string NestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "0";
  text += std::string(depth, '}');
  return text;
}
// A valid document with `value` under `key`.
inline std::string Member(const std::string& key, const std::string& value) {
  return "{\"" + key + "\": " + value + "}";
}
// A valid document, a NUL byte, then bytes that are no JSON at all.
inline std::string WithNulAndGarbage(const std::string& document) {
  return document + std::string(1, '\0') + "\x01garbage\xff{[";
}

// Runs `body` on a thread with a stack of `stackBytes` and waits for it.
inline void RunOnSmallStack(const std::function<void()>& body, size_t stackBytes = 256 * 1024) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0)
    pthread_join(thread, nullptr);
  else
    body();
  pthread_attr_destroy(&attributes);
}

}  // namespace Korvalin::Testing
