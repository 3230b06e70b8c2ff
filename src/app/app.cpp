/*
 * Starts the app. The shell builder gets the splash setup, the store and opener facilities and the
 * page-command dispatcher. The app context is then created on its own thread with a larger stack,
 * and the calling thread waits for it. The result is passed to the builder, and the built
 * application is run. Setup closes the splash and shows the main window after kHandOverDelay.
 */
#include "app/app.h"

#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/context.h"
#include "app/dispatch.h"

namespace qd::page {
std::span<const shell::AssetEntry> asset_table();
}

namespace qd::app {
namespace {

// Stack size for the thread that creates the context: 8 MiB, as the failure message says.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

#if QD_TEST_SEAMS
// Only the test seams read switches from the environment.
bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}
#endif

// Carries the assets into the context thread and brings back either a context or error text. It is
// read only after the join.
struct ContextJob {
  shell::PageAssets assets;
  std::optional<shell::AppContext> context;
  std::string error;
};

// Catches every exception, so a failure reaches run() as error text with the context left empty.
void* create_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  try {
#if QD_TEST_SEAMS
    if (env_is("QD_NIMBREL_TEST_FAIL_CONTEXT", "1")) throw std::runtime_error("made to fail for a test");
#endif
    job->context = create_app_context(std::move(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

// Fails with a message naming the first window it cannot find, checking the splash before the main
// window.
std::expected<void, std::string> setup_splash_windows(shell::Application& app) {
  auto splash = app.get_window("splashscreen");
  if (!splash) return std::unexpected(std::string("the window splashscreen does not exist"));
  auto main = app.get_window("main");
  if (!main) return std::unexpected(std::string("the window main does not exist"));
  close_splash_after_delay(std::move(*splash), std::move(*main));
  return {};
}

// The handles move into the delayed task. The main window is shown only if closing the splash
// worked.
void close_splash_after_delay(shell::WindowHandle splash, shell::WindowHandle main) {
  shell::post_after(kHandOverDelay, [splash = std::move(splash), main = std::move(main)] {
    if (!splash.close()) {
      std::cerr << "qd-nimbrel: closing the splash window failed: the event loop has gone\n";
      return;
    }
    if (!main.show()) std::cerr << "qd-nimbrel: showing the main window failed: the event loop has gone\n";
  });
}

int run() {
  shell::Builder builder;
  builder.setup(setup_splash_windows);
  builder.store_facility(
      shell::StoreFacilitySettings{.sealer = credential_sealer(), .on_set_aside = store_set_aside_notice()});
  builder.opener_facility(shell::OpenerFacilitySettings{.link_handler = true});
  builder.invoke_handler([](shell::PageCall call) { return dispatch_command(std::move(call)); });
#if QD_TEST_SEAMS
  if (env_is("QD_NIMBREL_AUTOMATION", "1"))
    builder.options(shell::BuildOptions{.automation = true, .automation_name = "qd-nimbrel"});
#endif
  install_bodies();

  // The job lives on run()'s stack, which is sound because run() joins the thread before reading
  // it.
  ContextJob job{shell::PageAssets(qd::page::asset_table()), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, create_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "qd-nimbrel: unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
    return kStartupFailure;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << "qd-nimbrel: the generated context failed during creation: " << job.error << "\n";
    return kStartupFailure;
  }

  auto app = builder.build(std::move(*job.context));
  if (!app) {
    std::cerr << "qd-nimbrel: running the application failed: " << app.error() << "\n";
    return kStartupFailure;
  }
  // The application's own result becomes the process's exit code.
  return (*app)->run();
}

}  // namespace qd::app
