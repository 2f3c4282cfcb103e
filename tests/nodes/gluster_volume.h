// A GlusterFS volume of the test's own, mounted several times on this machine: each mount
// stands for a node of the board. gluster_volume.sh does the work; this runs it apart from
// the test (its own session, not the test's child), so that it takes everything down also
// when the test dies: the volume goes when its control pipe closes, however that happens.
#ifndef TESTS_GLUSTER_VOLUME_H
#define TESTS_GLUSTER_VOLUME_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class GlusterVolume {
 public:
  // Starts a volume and mounts it once per entry of mountOptions (a -o list, "-" for
  // none), and returns when it is ready, skipped or failed.
  explicit GlusterVolume(const std::vector<std::string>& mountOptions);
  // Unmounts, stops and deletes it, ends its daemons and waits until nothing is left.
  ~GlusterVolume();
  GlusterVolume(const GlusterVolume&) = delete;
  GlusterVolume& operator=(const GlusterVolume&) = delete;

  bool ready() const { return problem_.empty(); }
  // Why there is no volume: "skipped: ..." where the machine cannot hold one (no FUSE, no
  // packages, not root), "failed: ..." where starting it failed.
  const std::string& problem() const { return problem_; }
  const std::vector<std::filesystem::path>& mounts() const { return mounts_; }
  // The GlusterFS version, as glusterfs --version tells it.
  std::string version() const;

 private:
  // The next line the script wrote, or "" at its end or after seconds without a line.
  std::string NextLine(int seconds);

  pid_t owner_ = -1;  // a forked child of the test never takes the volume down
  int control_ = -1;  // the script's standard input: closing it takes the volume down
  int report_ = -1;   // its standard output
  std::string pending_;
  std::string problem_;
  std::vector<std::filesystem::path> mounts_;
};

#endif
