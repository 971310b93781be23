/*
 * Checks how a path is traced to its mount and file system type, and how much free space its
 * folder reports. Parsing of mountinfo lines, the list of network types and the choice of the
 * longest mount prefix are tested on fixed data. The later tests ask the running system instead,
 * so they compare with /proc, /sys or statvfs, or with the type found for the scratch folder
 * itself.
 */
#include "platform/disk_facts.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write_bytes;

TEST(DiskFacts, MountinfoLines) {
    // The number of optional fields before the lone dash varies, from none to two in these rows,
    // so the type has to be found from the dash and not by its position. The escapes \040, \011,
    // \012 and \134 become space, tab, newline and backslash; \9x and \04 are not three octal
    // digits and stay as written.
    const struct {
        const char* line;
        std::uint64_t id;
        const char* mount_point;
        const char* type;
        bool network;
    } cases[] = {
        {"36 35 0:44 / /mnt/nas rw,relatime shared:7 - nfs4 srv:/export rw,vers=4.2", 36,
         "/mnt/nas", "nfs4", true},
        {"40 27 0:50 / /mnt/share rw - cifs //srv/share rw,vers=3.1.1", 40, "/mnt/share", "cifs",
         true},
        {"41 27 0:51 / /home/u/remote rw,nosuid master:3 propagate_from:1 - fuse.sshfs u@h: rw", 41,
         "/home/u/remote", "fuse.sshfs", true},
        {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw", 27, "/", "ext4", false},
        {"52 27 8:17 / /media/u/My\\040Disk rw - fuseblk /dev/sdb1 rw,user_id=0", 52,
         "/media/u/My Disk", "fuseblk", false},
        {"25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24682084k\n", 25, "/dev/shm",
         "tmpfs", false},
        {"60 27 0:60 / /mnt/a\\011b\\134c\\012d rw - ext4 /dev/x rw", 60, "/mnt/a\tb\\c\nd", "ext4",
         false},
        {"61 27 0:61 / /mnt/odd\\9x\\04 rw - 9p trans rw", 61, "/mnt/odd\\9x\\04", "9p", true},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_mountinfo_line(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->mount_id, c.id) << c.line;
        EXPECT_EQ(parsed->mount_point, c.mount_point) << c.line;
        EXPECT_EQ(parsed->fs_type, c.type) << c.line;
        EXPECT_EQ(is_network_fs_type(parsed->fs_type), c.network) << c.line;
    }
}

TEST(DiskFacts, MalformedMountinfoLines) {
    for (const char* line : {
             "",
             "36 35 0:44 / /mnt rw shared:7 nfs4 srv:/e rw",  // no separator
             "36 35 0:44 / /mnt rw -",                        // no type
             "x6 35 0:44 / /mnt rw - ext4 /dev/x rw",         // id not a number
             "36 35 0:44 /",
         })
        EXPECT_FALSE(parse_mountinfo_line(line)) << line;
}

TEST(DiskFacts, NetworkTypes) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "9p",
                             "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse"})
        EXPECT_TRUE(is_network_fs_type(type)) << type;
    // Names are compared whole and with their case, so nfsd, fuse.sshfs2 and NFS do not count as
    // network types.
    for (const char* type : {"ext4", "btrfs", "xfs", "fuseblk", "tmpfs", "vfat", "exfat", "overlay",
                             "fuse", "fuse.sshfs2", "nfsd", "", "NFS"})
        EXPECT_FALSE(is_network_fs_type(type)) << type;
}

TEST(DiskFacts, LongestMountPrefix) {
    // /dev/shm appears twice, as when one mount covers another; the later line, id 5, must win.
    const std::vector<MountInfoLine> mounts = {
        {1, "/", "ext4"},         {2, "/mnt/a", "nfs4"},   {3, "/mnt/a/b", "ext4"},
        {4, "/dev/shm", "tmpfs"}, {5, "/dev/shm", "cifs"}, {6, "/mnt/a b", "9p"},
    };
    // A prefix counts only up to a slash or the end of the path: /mnt/ab belongs to / (id 1), and
    // /mnt/a/bc to /mnt/a (id 2), not to /mnt/a/b.
    const struct {
        const char* path;
        std::uint64_t id;
    } cases[] = {
        {"/", 1},          {"/home/u", 1},   {"/mnt/a", 2},     {"/mnt/a/x", 2},   {"/mnt/ab", 1},
        {"/mnt/a/b/c", 3}, {"/mnt/a/bc", 2}, {"/dev/shm/x", 5}, {"/mnt/a b/x", 6},
    };
    for (const auto& c : cases) {
        const MountInfoLine* found = longest_mount_prefix(mounts, c.path);
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->mount_id, c.id) << c.path;
    }
    // A list without a root mount can leave a path with no match, which gives null.
    EXPECT_EQ(longest_mount_prefix(std::vector<MountInfoLine>{{2, "/mnt/a", "nfs4"}}, "/mnt"),
              nullptr);
}

TEST(DiskFacts, NearestExistingFolderDecidesTheMount) {
    ScratchDir dir;
    write_bytes(dir / "file", "x");
    // The type depends on the machine running the test, so it is read once and used as the
    // expected value for the paths below.
    const auto scratch_type = mount_fs_type(dir.path().string());
    ASSERT_TRUE(scratch_type);
    for (const fs::path& below : {dir / "missing", dir / "missing" / "deeper" / "still",
                                  dir / "file", dir / "file" / "under"})
        EXPECT_EQ(mount_fs_type(below.string()), scratch_type) << below;
    // This holds only while the scratch folder is on a local file system.
    EXPECT_FALSE(is_network_drive((dir / "missing" / "deeper").string()));

    // Real mounts of other types answer with their own type, also below them.
    EXPECT_EQ(mount_fs_type("/proc"), "proc");
    EXPECT_EQ(mount_fs_type("/proc/self/no/such/entry"), "proc");
    EXPECT_EQ(mount_fs_type("/sys/no-such-entry"), "sysfs");
}

TEST(DiskFacts, RelativeTextIsNeverANetworkDrive) {
    // Even "nfs", a valid type name, is only a relative path here and has no mount.
    for (const char* text : {"", "Videos/Kestrava", "./x", "nfs"}) {
        EXPECT_FALSE(is_network_drive(text)) << text;
        EXPECT_FALSE(mount_fs_type(text)) << text;
    }
}

TEST(DiskFacts, FreeSpace) {
    ScratchDir dir;
    write_bytes(dir / "file", "x");
    const auto free = free_disk_space(dir.path().string());
    ASSERT_TRUE(free);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
    EXPECT_GT(*free, 0U);
    // Free space may change between the two calls, so the bound is the total size, blocks times
    // fragment size, which stays put.
    EXPECT_LE(*free, static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize);

    // Unlike the mount lookup, this one does not climb to the nearest existing folder.
    EXPECT_FALSE(free_disk_space((dir / "missing").string()));
    EXPECT_FALSE(free_disk_space((dir / "file" / "under").string()));
    EXPECT_FALSE(free_disk_space(""));
}

}  // namespace
}  // namespace kestrava
