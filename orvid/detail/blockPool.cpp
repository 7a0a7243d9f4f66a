// The document model's block storage: where `PoolAllocator` gets its
// blocks from.
#include "orvid/detail/blockPool.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "orvid/utils.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Freed blocks stay poisoned until their chunk is reused, so that the
// address sanitizer still catches use after free inside a chunk.
#define ORVID_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define ORVID_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define ORVID_POISON(block, bytes) static_cast<void>(0)
#define ORVID_UNPOISON(block, bytes) static_cast<void>(0)
#endif

namespace orvid {

namespace detail {
namespace {

// Chunks are aligned to their size, so a block finds its chunk's header by
// masking its address. A chunk's count starts at a large reservation held
// by the thread cutting from it; each block freed takes one off. When the
// thread moves on to a fresh chunk it gives back the reservation less the
// blocks it handed out, so the count is then the number of live blocks,
// and whoever takes it to zero frees the chunk. Handing out a block thus
// needs no atomic operation; freeing one needs a single one. Each thread
// keeps a few freed chunks for reuse, so that a loop over small documents
// does not map and fault in fresh memory on every turn.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
constexpr std::size_t kLargestPooled = 4096;
constexpr std::int64_t kReservation = std::int64_t{1} << 62;
constexpr int kSpareChunks = 4;

struct alignas(64) ChunkHeader {
  std::atomic<std::int64_t> count{kReservation};
};

// Trivially destructible, so that it stays usable while the thread's other
// objects are torn down; `ChunkGuard` gives its chunks back at thread exit.
struct ThreadChunks {
  ChunkHeader* chunk;  // the one blocks are cut from
  std::uintptr_t next;
  std::uintptr_t end;
  std::int64_t handedOut;
  int spareCount;
  bool finished;  // the thread is exiting: keep no spares
  std::array<void*, kSpareChunks> spares;
};

constinit thread_local ThreadChunks threadChunks{};

// Blocks freed on this thread within a `ReuseFreedBlocks` scope, kept by
// their exact size and handed out again before any new one is cut. Without them a block freed in a
// chunk still in use is lost until the whole chunk is free, so a job that frees one tree while it
// builds another (flattening, compacting) would take the memory of both. A kept block still counts
// as in use in its chunk; the thread keeps at most kMostRecycledBytes of them and gives them back
// to their chunks when it exits or releases its blocks. The link to the
// next kept block of the same size sits in the block's first bytes.
constexpr std::size_t kLargestRecycled = 512;
constexpr std::size_t kMostRecycledBytes = std::size_t{8} << 20;

struct RecycledBlocks {
  std::array<void*, kLargestRecycled + 1> heads;  // by size in bytes
  std::size_t bytes;
  int scopes;  // open `ReuseFreedBlocks` scopes: kept only while above 0
};

constinit thread_local RecycledBlocks recycled{};

void* nextRecycled(void* block) noexcept {
  ORVID_UNPOISON(block, sizeof(void*));
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

// Free chunks that any thread may take up. Trees are often built on one
// thread and dropped on another (a worker expands, the caller writes and
// frees); without this, one side would keep returning chunks to the system
// while the other keeps asking it for fresh ones.
class SharedSpares {
 public:
  static SharedSpares& get() {
    // Never destroyed: threads may still free blocks while the program ends.
    static SharedSpares* const spares = new SharedSpares;
    return *spares;
  }
  bool put(void* chunk) noexcept {
    std::lock_guard lock(mutex_);
    if (count_ == chunks_.size()) return false;
    chunks_[count_++] = chunk;
    return true;
  }
  void* take() noexcept {
    std::lock_guard lock(mutex_);
    return count_ == 0 ? nullptr : chunks_[--count_];
  }

 private:
  std::mutex mutex_;
  std::array<void*, 64> chunks_{};
  std::size_t count_ = 0;
};

void armExitHook() noexcept;

void freeChunk(ChunkHeader* chunk) noexcept {
  chunk->~ChunkHeader();
  ORVID_UNPOISON(chunk, kChunkBytes);
  ThreadChunks& local = threadChunks;
  if (!local.finished && local.spareCount < kSpareChunks) {
    // A thread that only frees keeps spares too, and must give them back.
    armExitHook();
    local.spares[static_cast<std::size_t>(local.spareCount++)] = chunk;
    return;
  }
  if (SharedSpares::get().put(chunk)) return;
  std::free(chunk);  // NOLINT(cppcoreguidelines-no-malloc)
}

void releaseChunk(ChunkHeader* chunk, std::int64_t blocks) noexcept {
  if (chunk->count.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) freeChunk(chunk);
}

ChunkHeader* chunkOf(void* block) noexcept {
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<ChunkHeader*>(address & ~(kChunkBytes - 1));  // NOLINT
}

// Gives every kept block back to its chunk.
void drainRecycled() noexcept {
  RecycledBlocks& kept = recycled;
  for (void*& head : kept.heads) {
    while (head != nullptr) {
      void* block = head;
      head = nextRecycled(block);
      releaseChunk(chunkOf(block), 1);
    }
  }
  kept.bytes = 0;
}

void retire(ThreadChunks& local) noexcept {
  if (local.chunk == nullptr) return;
  releaseChunk(local.chunk, kReservation - local.handedOut);
  local.chunk = nullptr;
}

void start(ThreadChunks& local, void* memory) noexcept {
  local.chunk = new (memory) ChunkHeader;
  local.next = reinterpret_cast<std::uintptr_t>(memory) + sizeof(ChunkHeader);
  local.end = reinterpret_cast<std::uintptr_t>(memory) + kChunkBytes;
  local.handedOut = 0;
}

struct ChunkGuard {
  bool armed = false;
  ChunkGuard() = default;
  ChunkGuard(const ChunkGuard&) = delete;
  ChunkGuard& operator=(const ChunkGuard&) = delete;
  ~ChunkGuard() {
    ThreadChunks& local = threadChunks;
    local.finished = true;
    drainRecycled();
    retire(local);
    while (local.spareCount > 0) {
      std::free(local.spares[static_cast<std::size_t>(--local.spareCount)]);  // NOLINT
    }
  }
};

thread_local ChunkGuard chunkGuard;

// The first use of the guard on a thread registers its exit hook.
void armExitHook() noexcept { chunkGuard.armed = true; }

void refill(ThreadChunks& local) {
  if (!local.finished) armExitHook();
  if (local.chunk != nullptr &&
      local.chunk->count.load(std::memory_order_acquire) == kReservation - local.handedOut) {
    // Every block cut from the current chunk is gone (none can come back,
    // as nobody holds one): start over at its beginning.
    void* memory = local.chunk;
    local.chunk->~ChunkHeader();
    start(local, memory);
    return;
  }
  retire(local);
  void* memory = nullptr;
  if (local.spareCount > 0) {
    memory = local.spares[static_cast<std::size_t>(--local.spareCount)];
  } else if ((memory = SharedSpares::get().take()) == nullptr) {
    memory = std::aligned_alloc(kChunkBytes, kChunkBytes);  // NOLINT
    if (memory == nullptr) throw std::bad_alloc();
  }
  start(local, memory);
}

}  // namespace

ReuseFreedBlocks::ReuseFreedBlocks() noexcept { ++recycled.scopes; }

ReuseFreedBlocks::~ReuseFreedBlocks() {
  if (--recycled.scopes == 0) drainRecycled();
}

// The kept blocks stay kept, for when the pause ends.
PauseBlockReuse::PauseBlockReuse() noexcept : scopes_(recycled.scopes) { recycled.scopes = 0; }

PauseBlockReuse::~PauseBlockReuse() { recycled.scopes += scopes_; }

void releaseThreadBlocks() noexcept {
  ThreadChunks& local = threadChunks;
  drainRecycled();
  retire(local);
  while (local.spareCount > 0) {
    std::free(local.spares[static_cast<std::size_t>(--local.spareCount)]);  // NOLINT
  }
  while (void* chunk = SharedSpares::get().take()) std::free(chunk);  // NOLINT
}

void* poolAllocate(std::size_t bytes, std::size_t alignment) {
  if (bytes > kLargestPooled || alignment > alignof(ChunkHeader)) {
    return ::operator new (bytes, std::align_val_t{alignment});
  }
  ThreadChunks& local = threadChunks;
  if (bytes <= kLargestRecycled && recycled.bytes != 0 && recycled.scopes > 0) {
    RecycledBlocks& kept = recycled;
    if (void* block = kept.heads[bytes];
        block != nullptr && (reinterpret_cast<std::uintptr_t>(block) & (alignment - 1)) == 0) {
      kept.heads[bytes] = nextRecycled(block);
      kept.bytes -= bytes;
      ORVID_UNPOISON(block, bytes);
      return block;
    }
  }
  std::uintptr_t at = (local.next + alignment - 1) & ~(alignment - 1);
  if (local.chunk == nullptr || at + bytes > local.end) {
    refill(local);
    at = (local.next + alignment - 1) & ~(alignment - 1);
  }
  local.next = at + bytes;
  ++local.handedOut;
  void* block = reinterpret_cast<void*>(at);  // NOLINT(performance-no-int-to-ptr)
  ORVID_UNPOISON(block, bytes);
  // A block asked for while the thread's own storage is being torn down
  // keeps a chunk to itself, so that nothing refers to the storage after.
  if (local.finished) retire(local);
  return block;
}

void poolDeallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  if (bytes > kLargestPooled || alignment > alignof(ChunkHeader)) {
    ::operator delete (block, std::align_val_t{alignment});
    return;
  }
  if (bytes >= sizeof(void*) && bytes <= kLargestRecycled) {
    RecycledBlocks& kept = recycled;
    if (kept.scopes > 0 && kept.bytes + bytes <= kMostRecycledBytes && !threadChunks.finished) {
      // The thread gives kept blocks back when it exits.
      if (kept.bytes == 0) armExitHook();
      std::memcpy(block, &kept.heads[bytes], sizeof(void*));
      kept.heads[bytes] = block;
      kept.bytes += bytes;
      ORVID_POISON(block, bytes);
      return;
    }
  }
  ORVID_POISON(block, bytes);
  releaseChunk(chunkOf(block), 1);
}

}  // namespace detail

}  // namespace orvid
