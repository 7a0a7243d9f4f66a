// The document model's block storage. Internal: not installed.
//
// Container handles, entry vectors and item vectors (everything
// `detail::PoolAllocator` serves, up to 4 KiB a block) are cut from chunks
// of 256 KiB that each thread takes for itself. A chunk goes back as a
// whole once every block cut from it has been freed, on whichever thread
// that happens; the freeing thread keeps up to 4 such chunks for reuse,
// and up to 64 more wait in a pool any thread may take from. A thread's
// chunks go back when it exits.
//
// Within a `ReuseFreedBlocks` scope, blocks the thread frees are kept by
// size (up to 8 MiB of them) and handed out again by that thread before
// it cuts new ones, so the holes freed in chunks still in use are filled.
// That serves work that frees one tree while it builds another
// (flattening); elsewhere cutting fresh blocks in order is faster, so it
// is off.
//
// What it costs to know: a block still in use keeps its whole chunk alive,
// so a few values kept from a large tree can pin much of its storage.
#pragma once

namespace orvid::detail {

// Gives back what the calling thread keeps for reuse (the blocks it freed,
// its current chunk, once no block of it is in use, and its spare chunks)
// and the shared pool of free chunks. Blocks still in use stay valid.
void releaseThreadBlocks() noexcept;

// Turns the reuse of freed blocks on for the calling thread while it
// lasts; scopes nest. When the outermost ends, the blocks kept go back to
// their chunks.
class ReuseFreedBlocks {
 public:
  ReuseFreedBlocks() noexcept;
  ~ReuseFreedBlocks();
  ReuseFreedBlocks(const ReuseFreedBlocks&) = delete;
  ReuseFreedBlocks& operator=(const ReuseFreedBlocks&) = delete;
};

// Turns that reuse off for the calling thread while it lasts, inside
// `ReuseFreedBlocks` scopes: blocks are cut side by side from fresh
// storage, and those freed meanwhile go straight back to their chunks.
// For values that outlive the scope (what a cache keeps), which, cut from
// holes in chunks of a tree about to be freed, would each keep a chunk of
// it alive.
class PauseBlockReuse {
 public:
  PauseBlockReuse() noexcept;
  ~PauseBlockReuse();
  PauseBlockReuse(const PauseBlockReuse&) = delete;
  PauseBlockReuse& operator=(const PauseBlockReuse&) = delete;

 private:
  int scopes_;
};

}  // namespace orvid::detail
