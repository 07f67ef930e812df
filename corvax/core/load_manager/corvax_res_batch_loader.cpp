/*
 * Runs a batch of single-resource loads or config fetches through the single-resource loader and
 * blocks the calling thread until each one has called back. Each request gets a done callback that
 * files its error or model into a shared BatchState and then fulfils its own promise. run waits on
 * all the futures, copies the maps out under their locks and hands them to the completion on the
 * main thread. Overall progress is recomputed from the shared maps on every per-resource progress
 * or completion event, which may arrive from many threads at once. When the hub enables batch
 * contexts, each load gets a seat in one context registered with every ID of the batch.
 */
#include "corvax/core/load_manager/corvax_res_batch_loader.h"

#include <cmath>
#include <future>
#include <mutex>
#include <utility>

#include "corvax/core/Util/corvax_util.h"
#include "corvax/core/download/corvax_batch_load_context.h"
#include "corvax/core/load_manager/corvax_batch_seat.h"

namespace {

// The three maps a batch fills from many threads, each under its own lock.
struct BatchState {
  std::mutex progressMutex;
  // Latest fraction reported per resource ID; a resource that never reports progress adds nothing
  // to the sum.
  std::map<std::string, float> progress;
  std::mutex errorMutex;
  std::map<std::string, CorvaxErrorPtr> errors;
  std::mutex modelMutex;
  std::map<std::string, CorvaxModelPtr> models;
  // Number of distinct resource IDs, the denominator of the overall fraction; set once before any
  // request starts.
  uint32_t total = 0;
};

}  // namespace

CorvaxResBatchLoader::CorvaxResBatchLoader(std::shared_ptr<CorvaxParam> hubParam,
                                           std::shared_ptr<CorvaxResLoader> loader)
    : hubParam_(std::move(hubParam)), loader_(std::move(loader)) {}

// Each ID maps to an empty task ID; a repeated ID lands on the same key, so {"a","b","a"} yields
// two entries.
std::map<std::string, std::string> CorvaxResBatchLoader::mapOfIds(
    const std::vector<std::string>& ids) {
  std::map<std::string, std::string> map;
  for (const auto& id : ids) map[id] = std::string();
  return map;
}

void CorvaxResBatchLoader::batchLoad(const std::map<std::string, std::string>& resAndTaskIds,
                                     CorvaxLoadMode mode, const CorvaxBatchProgressBlock& progress,
                                     const CorvaxBatchCompletionBlock& completion) {
  run(resAndTaskIds, mode, progress, completion);
}

void CorvaxResBatchLoader::batchFetch(const std::vector<std::string>& ids,
                                      const CorvaxBatchCompletionBlock& completion) {
  // Fetches report no progress, so the progress block is null; FetchConfig also keeps run from
  // building a batch context.
  run(mapOfIds(ids), CorvaxLoadMode::FetchConfig, nullptr, completion);
}

void CorvaxResBatchLoader::run(const std::map<std::string, std::string>& resAndTaskIds,
                               CorvaxLoadMode mode, const CorvaxBatchProgressBlock& progress,
                               const CorvaxBatchCompletionBlock& completion) {
  // The callbacks capture their own shared_ptr copies of the state, so it stays alive for any
  // callback that runs after this frame is gone.
  auto state = std::make_shared<BatchState>();
  state->total = static_cast<uint32_t>(resAndTaskIds.size());
  const bool onMain = hubParam_->callbackOnMainThread;

  std::shared_ptr<CorvaxBatchLoadContext> context;
  // A context is built only for real loads of a non-empty batch with the hub's switch on; without
  // one every seat is null.
  if (mode != CorvaxLoadMode::FetchConfig && hubParam_->batchLoadContextEnabled &&
      !resAndTaskIds.empty()) {
    context = std::make_shared<CorvaxBatchLoadContext>();
    std::vector<std::string> ids;
    ids.reserve(resAndTaskIds.size());
    for (const auto& entry : resAndTaskIds) ids.push_back(entry.first);
    context->registerIds(ids);
  }

  // finished is the sum of the error and model map sizes, read under their own locks one after the
  // other, so a snapshot can mix moments.
  auto reportProgress = [state, progress, onMain] {
    if (!progress) return;
    uint32_t finished = 0;
    {
      std::lock_guard<std::mutex> guard(state->errorMutex);
      finished += static_cast<uint32_t>(state->errors.size());
    }
    {
      std::lock_guard<std::mutex> guard(state->modelMutex);
      finished += static_cast<uint32_t>(state->models.size());
    }
    float sum = 0.0F;
    {
      std::lock_guard<std::mutex> guard(state->progressMutex);
      for (const auto& entry : state->progress) sum += entry.second;
    }
    // Sums the latest per-resource fractions, divides by total and floors to hundredths: three
    // resources at 1.0, 1.0 and 0.0 give floor(100 * 2.0 / 3) = 66, so 0.66; an empty batch
    // reports 0.
    const float fraction =
        state->total == 0 ? 0.0F
                          : std::floor(100.0F * sum / static_cast<float>(state->total)) / 100.0F;
    // Every lock has been released by now, so a slow progress block does not hold up other
    // resources' updates.
    if (onMain) {
      CorvaxUtil::corvaxRunBlockOnMainThread([&] { progress(finished, state->total, fraction); });
    } else {
      progress(finished, state->total, fraction);
    }
  };

  std::vector<std::future<void>> pending;
  pending.reserve(resAndTaskIds.size());
  for (const auto& entry : resAndTaskIds) {
    // Copied, so each callback owns its ID independently of the map entry.
    const std::string resId = entry.first;
    auto promise = std::make_shared<std::promise<void>>();
    pending.push_back(promise->get_future());
    // The success flag is ignored: the batch fails on any recorded error, and a resource with
    // neither error nor model is simply absent from both maps.
    auto done = [state, resId, reportProgress, promise](
                    bool /*success*/, const CorvaxErrorPtr& error, const CorvaxModelPtr& model) {
      if (error) {
        std::lock_guard<std::mutex> guard(state->errorMutex);
        state->errors[resId] = error;
      }
      if (model) {
        std::lock_guard<std::mutex> guard(state->modelMutex);
        state->models[resId] = model;
      }
      reportProgress();
      // Fulfilled last, so once run's wait returns this resource's entries are in the maps; done
      // must run exactly once, since a second set_value throws std::future_error.
      promise->set_value();
    };
    // Single loads return at once and run on the operation queues, so they
    // all start together from here.
    if (mode == CorvaxLoadMode::FetchConfig) {
      loader_->fetch(resId, done);
    } else {
      auto onProgress = [state, resId, reportProgress](float value) {
        {
          std::lock_guard<std::mutex> guard(state->progressMutex);
          state->progress[resId] = value;
        }
        reportProgress();
      };
      // Handed over, not kept: a resource that joins another request must
      // leave the batch at once, not when it completes.
      auto seat = context ? std::make_shared<CorvaxBatchSeat>(context, resId) : nullptr;
      loader_->load(resId, entry.second, std::move(seat), mode, std::move(onProgress),
                    std::move(done));
    }
  }
  // Blocks the caller, with no timeout, until every resource's done has run.
  for (auto& future : pending) future.wait();

  // Without a completion the loads still all run to the end before this returns.
  if (!completion) return;
  // Snapshots taken under the locks, so the completion reads them with no lock held.
  std::map<std::string, CorvaxErrorPtr> errors;
  std::map<std::string, CorvaxModelPtr> models;
  {
    std::lock_guard<std::mutex> guard(state->errorMutex);
    errors = state->errors;
  }
  {
    std::lock_guard<std::mutex> guard(state->modelMutex);
    models = state->models;
  }
  // Success means no resource reported an error.
  const bool success = errors.empty();
  // The completion always goes through the main-thread helper, unlike progress, which follows
  // callbackOnMainThread.
  CorvaxUtil::corvaxRunBlockOnMainThread([&] { completion(success, errors, models); });
}
