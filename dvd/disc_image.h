// The disc image: a finished VIDEO_TS folder as one file ready to burn, a
// UDF 1.02 volume bridged with an ISO 9660 level 1 volume, as DVD-Video asks.
// Both file systems name the same sectors, so a player reading UDF and a
// computer reading ISO 9660 see the same bytes.
//
// The image is laid out completely before a byte is written (layoutDiscImage),
// then written front to back in one pass (writeDiscImage), and can be read
// back and compared with the folder (verifyDiscImage).
//
//   sector  0..15   system area (zero)
//          16       ISO 9660 primary volume descriptor
//          17       ISO 9660 volume descriptor set terminator
//          18..20   volume recognition sequence: BEA01, NSR02, TEA01
//          32..47   UDF main volume descriptor sequence
//                     PVD, IUVD, PD, LVD, USD, TD
//          48..63   UDF reserve volume descriptor sequence (the same)
//          64..65   UDF logical volume integrity descriptor, TD
//          66..     ISO 9660 path tables (L, M) and directories
//                     (root, AUDIO_TS, VIDEO_TS)
//         256       UDF anchor volume descriptor pointer
//         257..     UDF partition, logical block 0 first:
//                     FSD, TD, directory file entries and their
//                     identifiers, one file entry per file, then the
//                     files' data, each file contiguous, in DVD order
//          last     UDF anchor volume descriptor pointer again
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace smx {

constexpr int64_t kSingleLayerDiscBytes = 4700372992;  // DVD-5
constexpr int64_t kDualLayerDiscBytes = 8543666176;    // DVD-9
// A UDF short allocation descriptor records a 30-bit byte length; an extent
// that is not a file's last must be a whole number of blocks, so the longest
// such extent is 2^30 - 2048 bytes (524,287 sectors, one full VOB file).
constexpr int64_t kMaxShortAdBytes = 0x3FFFF800;

// One file of the image.
struct DiscFile {
  std::string name;        // in the image: upper case, "VTS_01_1.VOB"
  std::string sourceName;  // in the folder, as it is spelt there
  int64_t size = 0;        // bytes
  // Set by layoutDiscImage:
  uint32_t entryBlock = 0;  // UDF file entry, logical block in the partition
  uint32_t dataSector = 0;  // absolute sector of the first byte (0 when empty)
  uint32_t sectors = 0;     // sectors the data takes
};

// Where everything of an image goes; sectors are absolute, blocks are
// logical blocks of the UDF partition (sector = partitionStart + block).
struct DiscImageLayout {
  std::string label;               // volume label, legal for both formats
  // The name the UDF identifiers carry (UTF-8, the input folder's as it is
  // spelt); "" : the label. ISO 9660 keeps the label.
  std::string volumeName;
  int64_t recordingTime = 0;       // seconds since 1970, UTC
  int64_t maxExtentBytes = kMaxShortAdBytes;  // a longer file is split into extents
  std::vector<DiscFile> files;     // in DVD order

  uint32_t isoPathTableBytes = 0;
  uint32_t isoPathTableL = 0, isoPathTableM = 0;
  uint32_t isoRootDir = 0, isoAudioDir = 0, isoVideoDir = 0, isoVideoDirSectors = 0;
  uint32_t partitionStart = 0;     // absolute sector of logical block 0
  uint32_t partitionBlocks = 0;    // blocks up to the end of the last file
  uint32_t rootEntryBlock = 0, rootDirBlock = 0;
  uint32_t audioEntryBlock = 0, audioDirBlock = 0;
  uint32_t videoEntryBlock = 0, videoDirBlock = 0, videoDirBlocks = 0;
  uint32_t firstDataSector = 0;    // sectors before it hold only metadata
  uint32_t totalSectors = 0;       // the closing anchor is the last one
  int64_t imageBytes() const { return static_cast<int64_t>(totalSectors) * 2048; }
};

enum class DiscImageResult : int32_t {
  Ok = 0,
  FolderUnreadable = 1,  // the folder cannot be listed
  MissingFile = 2,       // a file the DVD needs is not there (problemPath names it)
  FileTooLarge = 3,      // a file of 4 GiB or more (ISO 9660 level 1 cannot hold it)
  TooManyExtents = 4,    // a file's extents do not fit its file entry
  ImageTooLarge = 5,     // more sectors than the formats can address
  CannotCreate = 6,      // the image file cannot be created (or exists already)
  ReadFailed = 7,        // a file of the folder cannot be read (problemPath)
  FileChanged = 8,       // a file's size changed while it was copied (problemPath)
  WriteFailed = 9,       // the image cannot be written completely
  Cancelled = 10,
  NotReadable = 11,      // verification: the image's structures are not as written
  Mismatch = 12,         // verification: a file's bytes differ (problemPath)
  DuplicateName = 13,    // two files whose names differ only in letter case (problemPath)
};

// Called with the sectors done and the total; returns false to cancel.
using DiscImageProgress = std::function<bool(int64_t done, int64_t total)>;

// The DVD-Video files of a folder in DVD order: VIDEO_TS.IFO, VIDEO_TS.VOB,
// VIDEO_TS.BUP, then per title set VTS_nn_0.IFO, VTS_nn_0.VOB,
// VTS_nn_1..9.VOB, VTS_nn_0.BUP. Other entries are not part of a DVD and are
// left out. A title set without its IFO or BUP, a gap in the numbers of the
// title sets or of a title set's VOB files gives MissingFile with the path of
// the first missing file (a player reads a title's VOB files as one run of
// sectors, so none may be missing); two names that differ only in letter
// case give DuplicateName.
DiscImageResult listVideoTsFiles(const std::string& folder, std::vector<DiscFile>& files,
                                 std::string& problemPath);

// The volume label of an input folder's name: ASCII letters in upper case
// and digits kept, every run of other characters (a multi-byte character
// counting as one) one '_', no '_' at either end, at most 30 characters (the
// UDF volume identifier's room); "DVD_VIDEO" when nothing is left.
std::string discImageLabel(const std::string& folderName);

// Lays out the image of layout.files (label, time and extent limit set by
// the caller). Returns Ok, FileTooLarge, TooManyExtents or ImageTooLarge.
DiscImageResult layoutDiscImage(DiscImageLayout& layout);

// Writes the laid-out image of folder's files to imagePath in one pass,
// reporting progress and polling for cancellation after every chunk. The
// file is created new: an existing imagePath is left alone (CannotCreate).
// On any failure or a cancel the incomplete image is removed.
DiscImageResult writeDiscImage(const DiscImageLayout& layout, const std::string& folder,
                               const std::string& imagePath, const DiscImageProgress& progress,
                               std::string& problemPath);

// What an image says about one of its files, read from the image alone.
struct DiscImageEntry {
  std::string name;
  int64_t udfSize = 0;
  std::vector<std::pair<uint32_t, uint32_t>> udfExtents;  // absolute sector, bytes
  int64_t isoSize = 0;
  uint32_t isoSector = 0;
};

// Reads the VIDEO_TS directory of an image through UDF (anchor, volume
// descriptors, file set, file entries; every tag's checksum, CRC and
// location checked) and through ISO 9660, pairing the entries by name.
// Returns Ok or NotReadable (a missing or damaged structure, a file known to
// one file system only, or an AUDIO_TS directory that is missing).
DiscImageResult readDiscImage(const std::string& imagePath, std::vector<DiscImageEntry>& entries);

// Reads the image back and compares it with the folder: the same files in
// both file systems, at the same sectors, in one contiguous run each, with
// the folder's bytes. Returns Ok, NotReadable, Mismatch (problemPath names
// the file), ReadFailed or Cancelled.
DiscImageResult verifyDiscImage(const std::string& imagePath, const std::string& folder,
                                const DiscImageProgress& progress, std::string& problemPath);

// ECMA-167 descriptor tag CRC (CRC-ITU-T, x^16 + x^12 + x^5 + 1, initial 0).
uint16_t udfCrc(const uint8_t* data, std::size_t size);

}  // namespace smx
