// The disc image writer and its reader. Every descriptor is written with
// explicit little-endian (UDF, ECMA-167) or both-endian (ISO 9660) puts at
// the named offsets below; the field names follow ECMA-167 3rd edition and
// ECMA-119, the values the OSTA UDF 1.02 profile.
#include "dvd/disc_image.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "image/text_render.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr uint32_t kSector = 2048;
constexpr std::size_t kCopyChunk = 1 << 20;  // bytes read and written at a time

// Absolute sectors of the fixed structures.
constexpr uint32_t kIsoPvdSector = 16;
constexpr uint32_t kIsoTerminatorSector = 17;
constexpr uint32_t kBea01Sector = 18;
constexpr uint32_t kNsr02Sector = 19;
constexpr uint32_t kTea01Sector = 20;
constexpr uint32_t kMainVdsSector = 32;
constexpr uint32_t kReserveVdsSector = 48;
constexpr uint32_t kVdsSectors = 16;
constexpr uint32_t kLvidSector = 64;
constexpr uint32_t kLvidSectors = 2;  // LVID, TD
constexpr uint32_t kIsoTablesSector = 66;
constexpr uint32_t kAnchorSector = 256;
constexpr uint32_t kPartitionStart = 257;

// Descriptors of a volume descriptor sequence, one per sector, in order.
constexpr uint32_t kVdsPvd = 0, kVdsIuvd = 1, kVdsPd = 2, kVdsLvd = 3, kVdsUsd = 4, kVdsTd = 5;
// The volume descriptor sequence number of each (3/10.1.1): its place, from 1.
constexpr uint32_t vdsNumber(uint32_t descriptor) { return descriptor + 1; }

// Logical blocks of the partition before the files' entries.
constexpr uint32_t kFsdBlock = 0;
constexpr uint32_t kFsdTerminatorBlock = 1;
constexpr uint32_t kRootEntryBlock = 2;
constexpr uint32_t kRootDirBlock = 3;
constexpr uint32_t kAudioEntryBlock = 4;
constexpr uint32_t kAudioDirBlock = 5;
constexpr uint32_t kVideoEntryBlock = 6;
constexpr uint32_t kVideoDirBlock = 7;

// ECMA-167 3/7.2 and 4/7.2 tag identifiers.
constexpr uint16_t kTagPvd = 1;
constexpr uint16_t kTagAvdp = 2;
constexpr uint16_t kTagIuvd = 4;
constexpr uint16_t kTagPd = 5;
constexpr uint16_t kTagLvd = 6;
constexpr uint16_t kTagUsd = 7;
constexpr uint16_t kTagTd = 8;
constexpr uint16_t kTagLvid = 9;
constexpr uint16_t kTagFsd = 256;
constexpr uint16_t kTagFid = 257;
constexpr uint16_t kTagFe = 261;
constexpr uint16_t kDescriptorVersion = 2;  // NSR02
constexpr uint16_t kTagSerial = 1;
constexpr uint16_t kUdfRevision = 0x0102;

// Interchange levels (3/10.1.3, 4/14.1.3): a volume of one volume set
// member, and a file set whose files may have more than one extent.
constexpr uint32_t kVolumeInterchangeLevel = 2;
constexpr uint32_t kFileSetInterchangeLevel = 3;

// The directories of the image: the root, AUDIO_TS and VIDEO_TS.
constexpr uint32_t kDirectories = 3;

// Unique ids of the file entries (UDF 3.2.1.1): the root directory's is 0,
// 1 to 15 are reserved, then one per directory and file in the order they
// are written.
namespace unique_id {
constexpr uint64_t root = 0, audioDirectory = 16, videoDirectory = 17, firstFile = 18;
}  // namespace unique_id

// A directory the reader takes in whole: a DVD's is far smaller.
constexpr int64_t kMaxDirectoryBytes = 1 << 20;

// Extent descriptor (3/7.1) and short and long allocation descriptors
// (4/14.14.1, 4/14.14.2): the length in bytes, then the location, then (long
// only) the partition.
namespace extent {
constexpr std::size_t length = 0, location = 4, partition = 8;
}  // namespace extent

// Entity identifier (1/7.4): flags, 23 bytes of identifier, 8 of suffix.
namespace regid {
constexpr std::size_t flags = 0, identifier = 1, identifierSize = 23, suffix = 24, suffixSize = 8;
}  // namespace regid

// Timestamp (1/7.3): the type and time zone, then the date and time.
namespace timestamp {
constexpr std::size_t typeAndZone = 0, year = 2, month = 4, day = 5, hour = 6, minute = 7, second = 8;
constexpr uint32_t utc = 0x1000;  // type 1 (local time), offset 0 minutes
}  // namespace timestamp

// dstring (1/7.2.12) in OSTA compressed Unicode: the compression id leads
// (8: a byte a character, 16: two), the used length is in the last byte.
constexpr uint8_t kCompressionId8 = 8, kCompressionId16 = 16;

// Descriptor tag (ECMA-167 3/7.2), 16 bytes at the start of every descriptor.
namespace tag {
constexpr std::size_t identifier = 0, version = 2, checksum = 4, serial = 6, crc = 8, crcLength = 10, location = 12;
constexpr std::size_t size = 16;
}  // namespace tag

// Anchor volume descriptor pointer (3/10.2).
namespace avdp {
constexpr std::size_t mainVds = 16, reserveVds = 24;  // extent_ad: length, location
constexpr std::size_t size = 512;
}  // namespace avdp

// Primary volume descriptor (3/10.1).
namespace udf_pvd {
constexpr std::size_t vdsNumber = 16, pvdNumber = 20, volumeId = 24, volumeSeq = 56, maxVolumeSeq = 58,
                      interchange = 60, maxInterchange = 62, charsetList = 64, maxCharsetList = 68,
                      volumeSetId = 72, descriptorCharset = 200, explanatoryCharset = 264, recordingTime = 376,
                      implementationId = 388;
constexpr std::size_t volumeIdSize = 32, volumeSetIdSize = 128;
constexpr std::size_t size = 512;
}  // namespace udf_pvd

// The logical volume identifier, the same dstring in the IUVD, the LVD and
// the FSD, and the FSD's file set identifier.
constexpr std::size_t kLogicalVolumeIdSize = 128, kFileSetIdSize = 32;

// Implementation use volume descriptor (3/10.4) carrying UDF's LVInformation
// (UDF 2.2.7.2); LVInfo1 to 3 (at 244, 280, 316) stay empty.
namespace iuvd {
constexpr std::size_t vdsNumber = 16, implementationId = 20, lviCharset = 52, logicalVolumeId = 116,
                      lviImplementationId = 352;
constexpr std::size_t size = 512;
}  // namespace iuvd

// Partition descriptor (3/10.5).
namespace pd {
constexpr std::size_t vdsNumber = 16, flags = 20, number = 22, contents = 24, accessType = 184, start = 188,
                      length = 192, implementationId = 196;
constexpr uint32_t accessReadOnly = 1;
constexpr std::size_t size = 512;
}  // namespace pd

// Logical volume descriptor (3/10.6) with one type 1 partition map (3/10.7.2).
namespace lvd {
constexpr std::size_t vdsNumber = 16, descriptorCharset = 20, logicalVolumeId = 84, blockSize = 212, domainId = 216,
                      fileSetLocation = 248, mapTableLength = 264, partitionMaps = 268, implementationId = 272,
                      integrityExtent = 432, mapTable = 440;
constexpr std::size_t mapType = 0, mapLength = 1, mapVolumeSeq = 2, mapPartition = 4, mapSize = 6;
constexpr std::size_t size = mapTable + mapSize;
}  // namespace lvd

// Unallocated space descriptor (3/10.8), no extents.
namespace usd {
constexpr std::size_t vdsNumber = 16, extents = 20;
constexpr std::size_t size = 24;
}  // namespace usd

// Terminating descriptor (3/10.9).
namespace td {
constexpr std::size_t size = 512;
}

// Logical volume integrity descriptor (3/10.10) for one partition, with
// UDF's implementation use (UDF 2.2.6.4).
namespace lvid {
constexpr std::size_t recordingTime = 16, integrityType = 28, nextExtent = 32, nextUniqueId = 40, partitions = 72,
                      implementationUseLength = 76, freeSpaceTable = 80, sizeTable = 84, implementationId = 88,
                      files = 120, directories = 124, minReadRevision = 128, minWriteRevision = 130,
                      maxWriteRevision = 132;
constexpr uint32_t closeIntegrity = 1;
constexpr uint32_t implementationUseSize = 46;
constexpr std::size_t size = 134;
}  // namespace lvid

// File set descriptor (4/14.1).
namespace fsd {
constexpr std::size_t recordingTime = 16, interchange = 28, maxInterchange = 30, charsetList = 32,
                      maxCharsetList = 36, fileSetNumber = 40, fsdNumber = 44, lviCharset = 48,
                      logicalVolumeId = 112, fileSetCharset = 240, fileSetId = 304, rootIcb = 400, domainId = 416;
constexpr std::size_t size = 512;
}  // namespace fsd

// ICB tag (4/14.6) inside a file entry.
namespace icb {
constexpr std::size_t strategyType = 4, maxEntries = 8, fileType = 11, flags = 18;
constexpr uint8_t typeDirectory = 4, typeFile = 5;
constexpr uint32_t strategy4 = 4;  // one entry, no indirection
constexpr uint16_t shortAds = 0;  // flags bits 0-2: allocation descriptor type
}  // namespace icb

// File entry (4/14.9) with short allocation descriptors (4/14.14.1).
namespace fe {
constexpr std::size_t icbTag = 16, uid = 36, gid = 40, permissions = 44, linkCount = 48, informationLength = 56,
                      blocksRecorded = 64, accessTime = 72, modificationTime = 84, attributeTime = 96,
                      checkpoint = 108, implementationId = 128, uniqueId = 160, eaLength = 168, adLength = 172,
                      ads = 176;
constexpr std::size_t shortAdSize = 8;
constexpr std::size_t maxAds = (kSector - ads) / shortAdSize;
// Read for owner, group and others; directories may be searched too.
constexpr uint32_t filePermissions = 0x1084, directoryPermissions = 0x14A5;
constexpr uint32_t noOwner = 0xFFFFFFFF;  // no user or group recorded (UDF 3.3.3.1)
}  // namespace fe

// File identifier descriptor (4/14.4).
namespace fid {
constexpr std::size_t version = 16, characteristics = 18, nameLength = 19, icb = 20, implementationUseLength = 36,
                      name = 38;
constexpr uint8_t isDirectory = 0x02, isParent = 0x08;
}  // namespace fid

// ISO 9660 primary volume descriptor (ECMA-119 8.4).
namespace iso_pvd {
constexpr std::size_t type = 0, standardId = 1, version = 6, systemId = 8, volumeId = 40, volumeSpaceSize = 80,
                      volumeSetSize = 120, volumeSeqNumber = 124, blockSize = 128, pathTableSize = 132,
                      pathTableL = 140, pathTableM = 148, rootRecord = 156, volumeSetId = 190, publisherId = 318,
                      preparerId = 446, applicationId = 574, copyrightFileId = 702, abstractFileId = 739,
                      bibliographicFileId = 776, creationTime = 813, modificationTime = 830, expirationTime = 847,
                      effectiveTime = 864, fileStructureVersion = 881;
constexpr std::size_t systemIdSize = 32, volumeIdSize = 32, volumeSetIdSize = 128, publisherIdSize = 128,
                      preparerIdSize = 128, applicationIdSize = 128, fileIdSize = 37;
constexpr uint8_t typePrimary = 1, typeTerminator = 255;
}  // namespace iso_pvd

// Volume descriptor header (ECMA-119 8.1, ECMA-167 2/9.1): the type, the
// standard identifier, the version.
namespace vd_header {
constexpr std::size_t type = 0, standardId = 1, standardIdSize = 5, version = 6;
constexpr uint32_t version1 = 1;
}  // namespace vd_header

// ISO 9660 directory record (ECMA-119 9.1).
namespace dir_record {
constexpr std::size_t length = 0, extent = 2, dataLength = 10, recordingTime = 18, flags = 25, volumeSeq = 28,
                      nameLength = 32, name = 33;
constexpr uint8_t flagDirectory = 0x02;
}  // namespace dir_record

// ISO 9660 path table record (ECMA-119 9.4).
namespace path_record {
constexpr std::size_t nameLength = 0, extent = 2, parent = 6, name = 8;
}

// A DVD-Video file name: its title set (0 for the video manager) and its
// rank within the title set (IFO 0, VOB 1 + number, BUP 11).
struct DvdName {
  int titleSet = -1;
  int rank = -1;
};

constexpr int kRankIfo = 0;
constexpr int kRankMenuVob = 1;   // VIDEO_TS.VOB, VTS_nn_0.VOB
constexpr int kRankFirstTitleVob = 2, kRankLastTitleVob = 10;  // VTS_nn_1.VOB .. VTS_nn_9.VOB
constexpr int kRankBup = 11;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperName(const char* name) {
  std::string s(name);
  for (char& c : s) c = upper(c);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

DvdName parseDvdName(const std::string& n) {
  DvdName d;
  if (n.size() != 12 || n[8] != '.') return d;
  const std::string ext = n.substr(9);
  if (n.compare(0, 8, "VIDEO_TS") == 0) {
    d.titleSet = 0;
    if (ext == "IFO") d.rank = kRankIfo;
    else if (ext == "VOB") d.rank = kRankMenuVob;
    else if (ext == "BUP") d.rank = kRankBup;
    else d.titleSet = -1;
    return d;
  }
  if (n.compare(0, 4, "VTS_") != 0 || !isDigit(n[4]) || !isDigit(n[5]) || n[6] != '_' || !isDigit(n[7])) return d;
  const int set = (n[4] - '0') * 10 + (n[5] - '0');
  const int number = n[7] - '0';
  if (set < 1) return d;
  if (ext == "VOB") d.rank = kRankMenuVob + number;
  else if (number == 0 && ext == "IFO") d.rank = kRankIfo;
  else if (number == 0 && ext == "BUP") d.rank = kRankBup;
  else return d;
  d.titleSet = set;
  return d;
}

std::string folderPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

uint32_t sectorsOf(int64_t bytes) { return static_cast<uint32_t>((bytes + kSector - 1) / kSector); }

// ISO 9660 level 1 name of a file: "NAME.EXT;1".
std::string isoFileName(const std::string& name) { return name + ";1"; }

// Directory record length for an identifier of n bytes (even, 9.1.12).
std::size_t dirRecordSize(std::size_t n) { return (dir_record::name + n + 1) & ~static_cast<std::size_t>(1); }

// Path table record length for an identifier of n bytes (even, 9.4.6).
std::size_t pathRecordSize(std::size_t n) { return (path_record::name + n + 1) & ~static_cast<std::size_t>(1); }

// File identifier descriptor length for a d-string of n characters.
std::size_t fidSize(std::size_t n) { return (fid::name + (n ? n + 1 : 0) + 3) & ~static_cast<std::size_t>(3); }

// ISO 9660 directory order (9.3): names padded with spaces, then extensions.
bool isoBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s, std::string& base, std::string& ext) {
    const std::size_t dot = s.find('.');
    base = s.substr(0, dot);
    ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  };
  std::string ab, ae, bb, be;
  split(a, ab, ae);
  split(b, bb, be);
  const std::size_t nb = std::max(ab.size(), bb.size());
  ab.resize(nb, ' ');
  bb.resize(nb, ' ');
  if (ab != bb) return ab < bb;
  const std::size_t ne = std::max(ae.size(), be.size());
  ae.resize(ne, ' ');
  be.resize(ne, ' ');
  return ae < be;
}

// The files in directory order (the same order in both file systems).
std::vector<std::size_t> directoryOrder(const std::vector<DiscFile>& files) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return isoBefore(files[a].name, files[b].name); });
  return order;
}

// Sectors of an ISO 9660 directory whose records never cross a sector.
uint32_t isoDirectorySectors(const std::vector<DiscFile>& files) {
  uint32_t sectors = 1;
  std::size_t used = 2 * dirRecordSize(1);  // "." and ".."
  for (const DiscFile& f : files) {
    const std::size_t n = dirRecordSize(isoFileName(f.name).size());
    if (used + n > kSector) {
      ++sectors;
      used = 0;
    }
    used += n;
  }
  return sectors;
}

std::size_t videoDirectoryBytes(const std::vector<DiscFile>& files) {
  std::size_t n = fidSize(0);
  for (const DiscFile& f : files) n += fidSize(f.name.size());
  return n;
}

int extentCount(int64_t size, int64_t maxExtent) {
  return size == 0 ? 0 : static_cast<int>((size + maxExtent - 1) / maxExtent);
}

// ---- field writers ----

void setLe64(ByteWriter& w, std::size_t at, uint64_t v) {
  w.setLe32(at, static_cast<uint32_t>(v));
  w.setLe32(at + 4, static_cast<uint32_t>(v >> 32));
}
void setBoth16(ByteWriter& w, std::size_t at, uint32_t v) {
  w.setLe16(at, v);
  w.setBe16(at + 2, v);
}
void setBoth32(ByteWriter& w, std::size_t at, uint32_t v) {
  w.setLe32(at, v);
  w.setBe32(at + 4, v);
}

// An ISO 9660 a- or d-character field, padded with spaces.
void setPadded(ByteWriter& w, std::size_t at, std::size_t size, const std::string& text) {
  if (uint8_t* p = w.span(at, size)) {
    std::memset(p, ' ', size);
    std::memcpy(p, text.data(), std::min(size, text.size()));
  }
}

// ECMA-167 1/7.2.12 dstring in OSTA compressed Unicode (UDF 2.1.1):
// compression id 8 and a byte per character when every character is below
// U+0100, else id 16 and two bytes (big-endian) per character; as many
// whole characters as the field holds, the used length in the last byte.
void setDstring(ByteWriter& w, std::size_t at, std::size_t size, const std::u16string& text) {
  if (text.empty()) return;
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  const std::size_t unit = wide ? 2 : 1;
  const std::size_t n = std::min(text.size(), (size - 2) / unit);
  w.set8(at, wide ? kCompressionId16 : kCompressionId8);
  for (std::size_t i = 0; i < n; ++i) {
    if (wide) {
      w.setBe16(at + 1 + 2 * i, text[i]);
    } else {
      w.set8(at + 1 + i, text[i]);
    }
  }
  w.set8(at + size - 1, static_cast<uint32_t>(1 + n * unit));
}

// The characters of the UDF volume identifiers: the volume name (UTF-8), a
// character above U+FFFF (which UDF 1.02's 16-bit characters cannot carry)
// as '_'; the label when there is no name or it is no well-formed UTF-8.
std::u16string udfVolumeName(const DiscImageLayout& L) {
  std::u16string name;
  for (std::size_t i = 0; i < L.volumeName.size();) {
    const uint32_t c = nextCodePoint(L.volumeName, i);
    if (c == 0xFFFD || c < 0x20) return std::u16string(L.label.begin(), L.label.end());
    name += c > 0xFFFF ? u'_' : static_cast<char16_t>(c);
  }
  return name.empty() ? std::u16string(L.label.begin(), L.label.end()) : name;
}

// Charspec (1/7.2.1): CS0, "OSTA Compressed Unicode".
void setCharspec(ByteWriter& w, std::size_t at) {
  static const char kOsta[] = "OSTA Compressed Unicode";
  w.set8(at, 0);
  w.setBytes(at + 1, kOsta, sizeof kOsta - 1);
}

// Entity identifier (1/7.4) with an 8-byte suffix.
void setRegid(ByteWriter& w, std::size_t at, const char* id, const uint8_t (&suffix)[regid::suffixSize]) {
  w.set8(at + regid::flags, 0);
  w.setBytes(at + regid::identifier, id, std::min(std::strlen(id), regid::identifierSize));
  w.setBytes(at + regid::suffix, suffix, regid::suffixSize);
}
// Domain identifier suffix (UDF 2.1.5.3): revision, no write protection.
void setDomainId(ByteWriter& w, std::size_t at) {
  const uint8_t suffix[regid::suffixSize] = {kUdfRevision & 0xFF, kUdfRevision >> 8, 0, 0, 0, 0, 0, 0};
  setRegid(w, at, "*OSTA UDF Compliant", suffix);
}
// OS class and identifier of the implementation (UDF 6.3): UNIX, Linux.
constexpr uint8_t kOsClassUnix = 4, kOsLinux = 5;

// UDF identifier suffix: revision, OS class and OS.
void setUdfId(ByteWriter& w, std::size_t at, const char* id) {
  const uint8_t suffix[regid::suffixSize] = {kUdfRevision & 0xFF, kUdfRevision >> 8, kOsClassUnix, kOsLinux,
                                             0, 0, 0, 0};
  setRegid(w, at, id, suffix);
}
// Implementation identifier suffix: OS class and OS.
void setImplementationId(ByteWriter& w, std::size_t at) {
  const uint8_t suffix[regid::suffixSize] = {kOsClassUnix, kOsLinux, 0, 0, 0, 0, 0, 0};
  setRegid(w, at, "*Stillmux", suffix);
}

// Timestamp (1/7.3) in UTC.
void setUdfTime(ByteWriter& w, std::size_t at, const std::tm& t) {
  w.setLe16(at + timestamp::typeAndZone, timestamp::utc);
  w.setLe16(at + timestamp::year, static_cast<uint32_t>(t.tm_year + 1900));
  w.set8(at + timestamp::month, static_cast<uint32_t>(t.tm_mon + 1));
  w.set8(at + timestamp::day, static_cast<uint32_t>(t.tm_mday));
  w.set8(at + timestamp::hour, static_cast<uint32_t>(t.tm_hour));
  w.set8(at + timestamp::minute, static_cast<uint32_t>(t.tm_min));
  w.set8(at + timestamp::second, static_cast<uint32_t>(t.tm_sec));
}

// ISO 9660 directory record time (9.1.5): seven bytes, GMT offset 0.
void setIsoShortTime(ByteWriter& w, std::size_t at, const std::tm& t) {
  w.set8(at, static_cast<uint32_t>(t.tm_year));
  w.set8(at + 1, static_cast<uint32_t>(t.tm_mon + 1));
  w.set8(at + 2, static_cast<uint32_t>(t.tm_mday));
  w.set8(at + 3, static_cast<uint32_t>(t.tm_hour));
  w.set8(at + 4, static_cast<uint32_t>(t.tm_min));
  w.set8(at + 5, static_cast<uint32_t>(t.tm_sec));
  w.set8(at + 6, 0);
}

// ISO 9660 volume descriptor time (8.4.26.1): sixteen digits and the GMT
// offset; a null tm writes "not specified" (all digits zero).
void setIsoLongTime(ByteWriter& w, std::size_t at, const std::tm* t) {
  char digits[64] = "0000000000000000";
  if (t) {
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", t->tm_year + 1900, t->tm_mon + 1,
                  t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  }
  w.setBytes(at, digits, 16);
  w.set8(at + 16, 0);
}

// Short allocation descriptor (4/14.14.1): recorded and allocated.
void setShortAd(ByteWriter& w, std::size_t at, uint32_t bytes, uint32_t block) {
  w.setLe32(at + extent::length, bytes);
  w.setLe32(at + extent::location, block);
}
// Long allocation descriptor (4/14.14.2) in partition 0.
void setLongAd(ByteWriter& w, std::size_t at, uint32_t bytes, uint32_t block) {
  w.setLe32(at + extent::length, bytes);
  w.setLe32(at + extent::location, block);
  w.setLe16(at + extent::partition, 0);
}

uint8_t tagChecksum(const uint8_t* d) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < tag::size; ++i) {
    if (i != tag::checksum) sum += d[i];
  }
  return static_cast<uint8_t>(sum);
}

// Fills the tag of a descriptor of `length` bytes whose body is written:
// identifier, version, serial, location, CRC over the body, then the checksum.
void finishTag(ByteWriter& d, uint16_t id, uint32_t location, std::size_t length) {
  if (d.size() < length) return;  // the descriptor's sector was not had; the image's writer has overflowed
  d.setLe16(tag::identifier, id);
  d.setLe16(tag::version, kDescriptorVersion);
  d.setLe16(tag::serial, kTagSerial);
  d.setLe32(tag::location, location);
  const std::size_t crcLength = length - tag::size;
  d.setLe16(tag::crcLength, static_cast<uint32_t>(crcLength));
  if (const uint8_t* body = d.span(tag::size, crcLength)) d.setLe16(tag::crc, udfCrc(body, crcLength));
  if (const uint8_t* head = d.span(0, tag::size)) d.set8(tag::checksum, tagChecksum(head));
}

// A writer over one sector (or a run of them) of the metadata buffer.
ByteWriter sectorWriter(ByteWriter& all, uint32_t sector, uint32_t count = 1) {
  uint8_t* p = all.span(static_cast<std::size_t>(sector) * kSector, static_cast<std::size_t>(count) * kSector);
  return p ? ByteWriter(p, static_cast<std::size_t>(count) * kSector) : ByteWriter(nullptr, 0);
}

// ---- the metadata area ----

struct Context {
  const DiscImageLayout& L;
  std::tm time;
  std::vector<std::size_t> order;  // directory order of the files
  std::u16string volumeName;  // of the UDF identifiers
  // The primary volume descriptor's identifier, which DVD players read as
  // the disc's name: the volume name when its characters fit 8 bits, else
  // the ISO 9660 label. libdvdread keeps only the low byte of a 16-bit
  // character there, so a Japanese name would reach the player garbled; the
  // logical volume and file set identifiers (the label file managers and
  // udfinfo show) carry the name in full.
  std::u16string playerVolumeId;
  std::u16string volumeSetId;
};

void writeIsoVolumeDescriptors(ByteWriter& all, const Context& c) {
  const DiscImageLayout& L = c.L;
  ByteWriter d = sectorWriter(all, kIsoPvdSector);
  d.set8(iso_pvd::type, iso_pvd::typePrimary);
  d.setBytes(iso_pvd::standardId, "CD001", vd_header::standardIdSize);
  d.set8(iso_pvd::version, vd_header::version1);
  setPadded(d, iso_pvd::systemId, iso_pvd::systemIdSize, "");
  setPadded(d, iso_pvd::volumeId, iso_pvd::volumeIdSize, L.label);
  setBoth32(d, iso_pvd::volumeSpaceSize, L.totalSectors);
  setBoth16(d, iso_pvd::volumeSetSize, 1);
  setBoth16(d, iso_pvd::volumeSeqNumber, 1);
  setBoth16(d, iso_pvd::blockSize, kSector);
  setBoth32(d, iso_pvd::pathTableSize, L.isoPathTableBytes);
  d.setLe32(iso_pvd::pathTableL, L.isoPathTableL);
  d.setBe32(iso_pvd::pathTableM, L.isoPathTableM);
  // The root directory record (9.1), identifier 0x00.
  d.set8(iso_pvd::rootRecord + dir_record::length, static_cast<uint32_t>(dirRecordSize(1)));
  setBoth32(d, iso_pvd::rootRecord + dir_record::extent, L.isoRootDir);
  setBoth32(d, iso_pvd::rootRecord + dir_record::dataLength, kSector);
  setIsoShortTime(d, iso_pvd::rootRecord + dir_record::recordingTime, c.time);
  d.set8(iso_pvd::rootRecord + dir_record::flags, dir_record::flagDirectory);
  setBoth16(d, iso_pvd::rootRecord + dir_record::volumeSeq, 1);
  d.set8(iso_pvd::rootRecord + dir_record::nameLength, 1);
  setPadded(d, iso_pvd::volumeSetId, iso_pvd::volumeSetIdSize, L.label);
  setPadded(d, iso_pvd::publisherId, iso_pvd::publisherIdSize, "");
  setPadded(d, iso_pvd::preparerId, iso_pvd::preparerIdSize, "");
  setPadded(d, iso_pvd::applicationId, iso_pvd::applicationIdSize, "STILLMUX");
  setPadded(d, iso_pvd::copyrightFileId, iso_pvd::fileIdSize, "");
  setPadded(d, iso_pvd::abstractFileId, iso_pvd::fileIdSize, "");
  setPadded(d, iso_pvd::bibliographicFileId, iso_pvd::fileIdSize, "");
  setIsoLongTime(d, iso_pvd::creationTime, &c.time);
  setIsoLongTime(d, iso_pvd::modificationTime, &c.time);
  setIsoLongTime(d, iso_pvd::expirationTime, nullptr);
  setIsoLongTime(d, iso_pvd::effectiveTime, nullptr);
  d.set8(iso_pvd::fileStructureVersion, 1);

  ByteWriter t = sectorWriter(all, kIsoTerminatorSector);
  t.set8(vd_header::type, iso_pvd::typeTerminator);
  t.setBytes(vd_header::standardId, "CD001", vd_header::standardIdSize);
  t.set8(vd_header::version, vd_header::version1);

  // Volume recognition sequence (ECMA-167 2/9): structure type 0, id, version 1.
  const struct {
    uint32_t sector;
    const char* id;
  } vrs[] = {{kBea01Sector, "BEA01"}, {kNsr02Sector, "NSR02"}, {kTea01Sector, "TEA01"}};
  for (const auto& v : vrs) {
    ByteWriter s = sectorWriter(all, v.sector);
    s.set8(vd_header::type, 0);
    s.setBytes(vd_header::standardId, v.id, vd_header::standardIdSize);
    s.set8(vd_header::version, vd_header::version1);
  }
}

// Writes one directory record; returns its length.
std::size_t putDirRecord(ByteWriter& w, std::size_t at, const uint8_t* name, std::size_t nameLength,
                         uint32_t extent, uint32_t bytes, bool directory, const std::tm& time) {
  const std::size_t n = dirRecordSize(nameLength);
  w.set8(at + dir_record::length, static_cast<uint32_t>(n));
  setBoth32(w, at + dir_record::extent, extent);
  setBoth32(w, at + dir_record::dataLength, bytes);
  setIsoShortTime(w, at + dir_record::recordingTime, time);
  w.set8(at + dir_record::flags, directory ? dir_record::flagDirectory : 0);
  setBoth16(w, at + dir_record::volumeSeq, 1);
  w.set8(at + dir_record::nameLength, static_cast<uint32_t>(nameLength));
  w.setBytes(at + dir_record::name, name, nameLength);
  return n;
}

void writeIsoDirectories(ByteWriter& all, const Context& c) {
  const DiscImageLayout& L = c.L;
  static const uint8_t kSelf = 0, kParent = 1;
  static const char kAudio[] = "AUDIO_TS", kVideo[] = "VIDEO_TS";
  const uint8_t* audio = reinterpret_cast<const uint8_t*>(kAudio);
  const uint8_t* video = reinterpret_cast<const uint8_t*>(kVideo);
  const uint32_t videoBytes = L.isoVideoDirSectors * kSector;

  // Path tables (9.4): root, then its two directories in name order.
  for (int big = 0; big < 2; ++big) {
    ByteWriter p = sectorWriter(all, big ? L.isoPathTableM : L.isoPathTableL);
    std::size_t at = 0;
    const struct {
      const uint8_t* name;
      std::size_t length;
      uint32_t extent;
    } rows[] = {{&kSelf, 1, L.isoRootDir}, {audio, 8, L.isoAudioDir}, {video, 8, L.isoVideoDir}};
    for (const auto& r : rows) {
      p.set8(at + path_record::nameLength, static_cast<uint32_t>(r.length));
      if (big) {
        p.setBe32(at + path_record::extent, r.extent);
        p.setBe16(at + path_record::parent, 1);
      } else {
        p.setLe32(at + path_record::extent, r.extent);
        p.setLe16(at + path_record::parent, 1);
      }
      p.setBytes(at + path_record::name, r.name, r.length);
      at += pathRecordSize(r.length);
    }
  }

  ByteWriter root = sectorWriter(all, L.isoRootDir);
  std::size_t at = 0;
  at += putDirRecord(root, at, &kSelf, 1, L.isoRootDir, kSector, true, c.time);
  at += putDirRecord(root, at, &kParent, 1, L.isoRootDir, kSector, true, c.time);
  at += putDirRecord(root, at, audio, 8, L.isoAudioDir, kSector, true, c.time);
  putDirRecord(root, at, video, 8, L.isoVideoDir, videoBytes, true, c.time);

  ByteWriter a = sectorWriter(all, L.isoAudioDir);
  at = putDirRecord(a, 0, &kSelf, 1, L.isoAudioDir, kSector, true, c.time);
  putDirRecord(a, at, &kParent, 1, L.isoRootDir, kSector, true, c.time);

  ByteWriter v = sectorWriter(all, L.isoVideoDir, L.isoVideoDirSectors);
  at = putDirRecord(v, 0, &kSelf, 1, L.isoVideoDir, videoBytes, true, c.time);
  at += putDirRecord(v, at, &kParent, 1, L.isoRootDir, kSector, true, c.time);
  for (std::size_t i : c.order) {
    const DiscFile& f = L.files[i];
    const std::string name = isoFileName(f.name);
    const std::size_t n = dirRecordSize(name.size());
    if (at / kSector != (at + n - 1) / kSector) at = (at / kSector + 1) * kSector;  // no record crosses a sector
    at += putDirRecord(v, at, reinterpret_cast<const uint8_t*>(name.data()), name.size(), f.dataSector,
                       static_cast<uint32_t>(f.size), false, c.time);
  }
}

void writeVolumeDescriptorSequence(ByteWriter& all, const Context& c, uint32_t first) {
  const DiscImageLayout& L = c.L;
  {
    ByteWriter d = sectorWriter(all, first + kVdsPvd);
    d.setLe32(udf_pvd::vdsNumber, vdsNumber(kVdsPvd));
    d.setLe32(udf_pvd::pvdNumber, 0);
    setDstring(d, udf_pvd::volumeId, udf_pvd::volumeIdSize, c.playerVolumeId);
    d.setLe16(udf_pvd::volumeSeq, 1);
    d.setLe16(udf_pvd::maxVolumeSeq, 1);
    d.setLe16(udf_pvd::interchange, kVolumeInterchangeLevel);
    d.setLe16(udf_pvd::maxInterchange, kVolumeInterchangeLevel);
    d.setLe32(udf_pvd::charsetList, 1);
    d.setLe32(udf_pvd::maxCharsetList, 1);
    setDstring(d, udf_pvd::volumeSetId, udf_pvd::volumeSetIdSize, c.volumeSetId);
    setCharspec(d, udf_pvd::descriptorCharset);
    setCharspec(d, udf_pvd::explanatoryCharset);
    setUdfTime(d, udf_pvd::recordingTime, c.time);
    setImplementationId(d, udf_pvd::implementationId);
    finishTag(d, kTagPvd, first + kVdsPvd, udf_pvd::size);
  }
  {
    ByteWriter d = sectorWriter(all, first + kVdsIuvd);
    d.setLe32(iuvd::vdsNumber, vdsNumber(kVdsIuvd));
    setUdfId(d, iuvd::implementationId, "*UDF LV Info");
    setCharspec(d, iuvd::lviCharset);
    setDstring(d, iuvd::logicalVolumeId, kLogicalVolumeIdSize, c.volumeName);
    setImplementationId(d, iuvd::lviImplementationId);
    finishTag(d, kTagIuvd, first + kVdsIuvd, iuvd::size);
  }
  {
    ByteWriter d = sectorWriter(all, first + kVdsPd);
    d.setLe32(pd::vdsNumber, vdsNumber(kVdsPd));
    d.setLe16(pd::flags, 1);  // space allocated
    d.setLe16(pd::number, 0);
    const uint8_t none[regid::suffixSize] = {};
    setRegid(d, pd::contents, "+NSR02", none);
    d.setLe32(pd::accessType, pd::accessReadOnly);
    d.setLe32(pd::start, L.partitionStart);
    d.setLe32(pd::length, L.partitionBlocks);
    setImplementationId(d, pd::implementationId);
    finishTag(d, kTagPd, first + kVdsPd, pd::size);
  }
  {
    ByteWriter d = sectorWriter(all, first + kVdsLvd);
    d.setLe32(lvd::vdsNumber, vdsNumber(kVdsLvd));
    setCharspec(d, lvd::descriptorCharset);
    setDstring(d, lvd::logicalVolumeId, kLogicalVolumeIdSize, c.volumeName);
    d.setLe32(lvd::blockSize, kSector);
    setDomainId(d, lvd::domainId);
    setLongAd(d, lvd::fileSetLocation, (kFsdTerminatorBlock + 1 - kFsdBlock) * kSector, kFsdBlock);
    d.setLe32(lvd::mapTableLength, lvd::mapSize);
    d.setLe32(lvd::partitionMaps, 1);
    setImplementationId(d, lvd::implementationId);
    d.setLe32(lvd::integrityExtent + extent::length, kLvidSectors * kSector);
    d.setLe32(lvd::integrityExtent + extent::location, kLvidSector);
    d.set8(lvd::mapTable + lvd::mapType, 1);
    d.set8(lvd::mapTable + lvd::mapLength, lvd::mapSize);
    d.setLe16(lvd::mapTable + lvd::mapVolumeSeq, 1);
    d.setLe16(lvd::mapTable + lvd::mapPartition, 0);
    finishTag(d, kTagLvd, first + kVdsLvd, lvd::size);
  }
  {
    ByteWriter d = sectorWriter(all, first + kVdsUsd);
    d.setLe32(usd::vdsNumber, vdsNumber(kVdsUsd));
    d.setLe32(usd::extents, 0);
    finishTag(d, kTagUsd, first + kVdsUsd, usd::size);
  }
  {
    ByteWriter d = sectorWriter(all, first + kVdsTd);
    finishTag(d, kTagTd, first + kVdsTd, td::size);
  }
}

void writeIntegrity(ByteWriter& all, const Context& c) {
  const DiscImageLayout& L = c.L;
  ByteWriter d = sectorWriter(all, kLvidSector);
  setUdfTime(d, lvid::recordingTime, c.time);
  d.setLe32(lvid::integrityType, lvid::closeIntegrity);
  d.setLe32(lvid::nextExtent, 0);  // length 0: the sequence ends here
  setLe64(d, lvid::nextUniqueId, unique_id::firstFile + L.files.size());
  d.setLe32(lvid::partitions, 1);
  d.setLe32(lvid::implementationUseLength, lvid::implementationUseSize);
  d.setLe32(lvid::freeSpaceTable, 0);
  d.setLe32(lvid::sizeTable, L.partitionBlocks);
  setImplementationId(d, lvid::implementationId);
  d.setLe32(lvid::files, static_cast<uint32_t>(L.files.size()));
  d.setLe32(lvid::directories, kDirectories);
  d.setLe16(lvid::minReadRevision, kUdfRevision);
  d.setLe16(lvid::minWriteRevision, kUdfRevision);
  d.setLe16(lvid::maxWriteRevision, kUdfRevision);
  finishTag(d, kTagLvid, kLvidSector, lvid::size);
  ByteWriter t = sectorWriter(all, kLvidSector + 1);
  finishTag(t, kTagTd, kLvidSector + 1, td::size);
}

void writeAnchor(ByteWriter& d, uint32_t sector) {
  d.setLe32(avdp::mainVds + extent::length, kVdsSectors * kSector);
  d.setLe32(avdp::mainVds + extent::location, kMainVdsSector);
  d.setLe32(avdp::reserveVds + extent::length, kVdsSectors * kSector);
  d.setLe32(avdp::reserveVds + extent::location, kReserveVdsSector);
  finishTag(d, kTagAvdp, sector, avdp::size);
}

// A file entry at partition block `block` with the extents of `bytes` from
// `dataBlock` on.
void writeFileEntry(ByteWriter& all, const Context& c, uint32_t block, uint8_t type, uint64_t uniqueId,
                    uint16_t links, int64_t bytes, uint32_t dataBlock) {
  const DiscImageLayout& L = c.L;
  ByteWriter d = sectorWriter(all, L.partitionStart + block);
  d.setLe16(fe::icbTag + icb::strategyType, icb::strategy4);
  d.setLe16(fe::icbTag + icb::maxEntries, 1);
  d.set8(fe::icbTag + icb::fileType, type);
  d.setLe16(fe::icbTag + icb::flags, icb::shortAds);
  d.setLe32(fe::uid, fe::noOwner);
  d.setLe32(fe::gid, fe::noOwner);
  d.setLe32(fe::permissions, type == icb::typeDirectory ? fe::directoryPermissions : fe::filePermissions);
  d.setLe16(fe::linkCount, links);
  setLe64(d, fe::informationLength, static_cast<uint64_t>(bytes));
  setLe64(d, fe::blocksRecorded, sectorsOf(bytes));
  setUdfTime(d, fe::accessTime, c.time);
  setUdfTime(d, fe::modificationTime, c.time);
  setUdfTime(d, fe::attributeTime, c.time);
  d.setLe32(fe::checkpoint, 1);
  setImplementationId(d, fe::implementationId);
  setLe64(d, fe::uniqueId, uniqueId);
  d.setLe32(fe::eaLength, 0);
  // A directory is one extent; a file is cut into extents of maxExtentBytes.
  const int64_t limit = type == icb::typeDirectory ? INT64_MAX : L.maxExtentBytes;
  std::size_t at = fe::ads;
  int64_t left = bytes;
  uint32_t next = dataBlock;
  while (left > 0) {
    const int64_t n = std::min(left, limit);
    setShortAd(d, at, static_cast<uint32_t>(n), next);
    next += sectorsOf(n);
    left -= n;
    at += fe::shortAdSize;
  }
  d.setLe32(fe::adLength, static_cast<uint32_t>(at - fe::ads));
  finishTag(d, kTagFe, block, at);
}

// Writes one file identifier at byte `at` of a directory whose data begins
// at partition block `dirBlock`; returns its length.
std::size_t putFid(ByteWriter& dir, std::size_t at, uint32_t dirBlock, uint8_t characteristics,
                   const std::string& name, uint32_t entryBlock) {
  const std::size_t n = fidSize(name.size());
  uint8_t* p = dir.span(at, n);
  if (!p) return n;
  ByteWriter d(p, n);
  d.setLe16(fid::version, 1);
  d.set8(fid::characteristics, characteristics);
  d.set8(fid::nameLength, name.empty() ? 0 : static_cast<uint32_t>(name.size() + 1));
  setLongAd(d, fid::icb, kSector, entryBlock);
  d.setLe16(fid::implementationUseLength, 0);
  if (!name.empty()) {
    d.set8(fid::name, kCompressionId8);
    d.setBytes(fid::name + 1, name.data(), name.size());
  }
  finishTag(d, kTagFid, dirBlock + static_cast<uint32_t>(at / kSector), n);
  return n;
}

void writeFileSet(ByteWriter& all, const Context& c) {
  const DiscImageLayout& L = c.L;
  {
    ByteWriter d = sectorWriter(all, L.partitionStart + kFsdBlock);
    setUdfTime(d, fsd::recordingTime, c.time);
    d.setLe16(fsd::interchange, kFileSetInterchangeLevel);
    d.setLe16(fsd::maxInterchange, kFileSetInterchangeLevel);
    d.setLe32(fsd::charsetList, 1);
    d.setLe32(fsd::maxCharsetList, 1);
    d.setLe32(fsd::fileSetNumber, 0);
    d.setLe32(fsd::fsdNumber, 0);
    setCharspec(d, fsd::lviCharset);
    setDstring(d, fsd::logicalVolumeId, kLogicalVolumeIdSize, c.volumeName);
    setCharspec(d, fsd::fileSetCharset);
    setDstring(d, fsd::fileSetId, kFileSetIdSize, c.volumeName);
    setLongAd(d, fsd::rootIcb, kSector, L.rootEntryBlock);
    setDomainId(d, fsd::domainId);
    finishTag(d, kTagFsd, kFsdBlock, fsd::size);
    ByteWriter t = sectorWriter(all, L.partitionStart + kFsdTerminatorBlock);
    finishTag(t, kTagTd, kFsdTerminatorBlock, td::size);
  }

  // Root: its parent (itself), AUDIO_TS, VIDEO_TS.
  ByteWriter root = sectorWriter(all, L.partitionStart + L.rootDirBlock);
  std::size_t at = putFid(root, 0, L.rootDirBlock, fid::isDirectory | fid::isParent, "", L.rootEntryBlock);
  at += putFid(root, at, L.rootDirBlock, fid::isDirectory, "AUDIO_TS", L.audioEntryBlock);
  at += putFid(root, at, L.rootDirBlock, fid::isDirectory, "VIDEO_TS", L.videoEntryBlock);
  writeFileEntry(all, c, L.rootEntryBlock, icb::typeDirectory, unique_id::root, 3, static_cast<int64_t>(at),
                 L.rootDirBlock);

  ByteWriter audio = sectorWriter(all, L.partitionStart + L.audioDirBlock);
  at = putFid(audio, 0, L.audioDirBlock, fid::isDirectory | fid::isParent, "", L.rootEntryBlock);
  writeFileEntry(all, c, L.audioEntryBlock, icb::typeDirectory, unique_id::audioDirectory, 1,
                 static_cast<int64_t>(at), L.audioDirBlock);

  ByteWriter video = sectorWriter(all, L.partitionStart + L.videoDirBlock, L.videoDirBlocks);
  at = putFid(video, 0, L.videoDirBlock, fid::isDirectory | fid::isParent, "", L.rootEntryBlock);
  for (std::size_t i : c.order) at += putFid(video, at, L.videoDirBlock, 0, L.files[i].name, L.files[i].entryBlock);
  writeFileEntry(all, c, L.videoEntryBlock, icb::typeDirectory, unique_id::videoDirectory, 1,
                 static_cast<int64_t>(at), L.videoDirBlock);

  for (std::size_t i = 0; i < L.files.size(); ++i) {
    const DiscFile& f = L.files[i];
    const uint32_t dataBlock = f.size ? f.dataSector - L.partitionStart : 0;
    writeFileEntry(all, c, f.entryBlock, icb::typeFile, unique_id::firstFile + i, 1, f.size, dataBlock);
  }
}

// ---- reading an image ----

class ImageFile {
 public:
  explicit ImageFile(const std::string& path) : f_(path, "rb") {
    if (f_ && fseeko(f_.get(), 0, SEEK_END) == 0) sectors_ = static_cast<uint32_t>(ftello(f_.get()) / kSector);
  }
  bool isOpen() const { return static_cast<bool>(f_); }
  uint32_t sectors() const { return sectors_; }
  bool read(uint32_t sector, uint32_t count, uint8_t* out) {
    if (!f_ || sector > sectors_ || count > sectors_ - sector) return false;
    return fseeko(f_.get(), static_cast<off_t>(sector) * kSector, SEEK_SET) == 0 &&
           std::fread(out, kSector, count, f_.get()) == count;
  }
  bool readBytes(int64_t offset, uint8_t* out, std::size_t n) {
    return f_ && fseeko(f_.get(), static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f_.get()) == n;
  }

 private:
  platform::File f_;
  uint32_t sectors_ = 0;
};

// A descriptor whose tag has the identifier, location, checksum and CRC it
// should; `room` bytes of it are at hand.
bool tagIsValid(ByteReader& r, uint16_t id, uint32_t location) {
  const uint8_t* head = r.span(0, tag::size);
  if (!head || r.atLe16(tag::identifier) != id || r.atLe32(tag::location) != location) return false;
  if (head[tag::checksum] != tagChecksum(head)) return false;
  const uint32_t crcLength = r.atLe16(tag::crcLength);
  const uint8_t* body = r.span(tag::size, crcLength);
  return body && r.atLe16(tag::crc) == udfCrc(body, crcLength);
}

struct UdfVolume {
  uint32_t partitionStart = 0, partitionBlocks = 0;
};

struct UdfDirEntry {
  std::string name;
  uint8_t characteristics = 0;
  uint32_t entryBlock = 0;
};

struct UdfFileInfo {
  uint8_t type = 0;
  int64_t size = 0;
  std::vector<std::pair<uint32_t, uint32_t>> extents;  // block, bytes
};

bool readFileEntry(ImageFile& img, const UdfVolume& v, uint32_t block, UdfFileInfo& out) {
  uint8_t buf[kSector];
  if (block >= v.partitionBlocks || !img.read(v.partitionStart + block, 1, buf)) return false;
  ByteReader r(buf, kSector);
  if (!tagIsValid(r, kTagFe, block)) return false;
  if ((r.atLe16(fe::icbTag + icb::flags) & 7) != icb::shortAds) return false;
  out.type = static_cast<uint8_t>(r.at8(fe::icbTag + icb::fileType));
  out.size = static_cast<int64_t>(r.atLe32(fe::informationLength)) |
             static_cast<int64_t>(r.atLe32(fe::informationLength + 4)) << 32;
  const uint32_t ea = r.atLe32(fe::eaLength), ads = r.atLe32(fe::adLength);
  if (ea > kSector - fe::ads || ads > kSector - fe::ads - ea || ads % fe::shortAdSize) return false;
  int64_t total = 0;
  for (uint32_t at = fe::ads + ea; at < fe::ads + ea + ads; at += fe::shortAdSize) {
    const uint32_t length = r.atLe32(at);
    if (length >> 30) return false;  // only recorded extents are written
    out.extents.push_back({r.atLe32(at + extent::location), length});
    total += length;
  }
  return total == out.size && !r.overflow();
}

// The bytes of a file entry's extents.
bool readExtents(ImageFile& img, const UdfVolume& v, const UdfFileInfo& info, std::vector<uint8_t>& out) {
  if (info.size > kMaxDirectoryBytes) return false;
  out.assign(static_cast<std::size_t>(sectorsOf(info.size)) * kSector, 0);
  std::size_t at = 0;
  for (const auto& e : info.extents) {
    const uint32_t n = sectorsOf(e.second);
    if (e.first > v.partitionBlocks || n > v.partitionBlocks - e.first || at + n * kSector > out.size()) return false;
    if (!img.read(v.partitionStart + e.first, n, out.data() + at)) return false;
    at += e.second;
  }
  return true;
}

bool readUdfDirectory(ImageFile& img, const UdfVolume& v, uint32_t entryBlock, std::vector<UdfDirEntry>& out) {
  UdfFileInfo info;
  if (!readFileEntry(img, v, entryBlock, info) || info.type != icb::typeDirectory || info.extents.size() != 1) {
    return false;
  }
  std::vector<uint8_t> data;
  if (!readExtents(img, v, info, data)) return false;
  const uint32_t dirBlock = info.extents[0].first;
  std::size_t at = 0;
  while (at < static_cast<std::size_t>(info.size)) {
    ByteReader r(data.data() + at, static_cast<std::size_t>(info.size) - at);
    if (!tagIsValid(r, kTagFid, dirBlock + static_cast<uint32_t>(at / kSector))) return false;
    UdfDirEntry e;
    e.characteristics = static_cast<uint8_t>(r.at8(fid::characteristics));
    const uint32_t nameLength = r.at8(fid::nameLength), iu = r.atLe16(fid::implementationUseLength);
    e.entryBlock = r.atLe32(fid::icb + extent::location);
    if (nameLength) {
      const uint8_t* p = r.span(fid::name + iu, nameLength);
      if (!p || p[0] != kCompressionId8) return false;
      e.name.assign(reinterpret_cast<const char*>(p + 1), nameLength - 1);
    }
    out.push_back(e);
    at += (fid::name + iu + nameLength + 3) & ~3u;
  }
  return true;
}

const UdfDirEntry* findDirEntry(const std::vector<UdfDirEntry>& entries, const char* name, bool directory) {
  for (const UdfDirEntry& e : entries) {
    if (e.name == name && ((e.characteristics & fid::isDirectory) != 0) == directory) return &e;
  }
  return nullptr;
}

bool readUdf(ImageFile& img, std::vector<DiscImageEntry>& entries) {
  uint8_t buf[kSector];
  if (!img.read(kAnchorSector, 1, buf)) return false;
  ByteReader anchor(buf, kSector);
  if (!tagIsValid(anchor, kTagAvdp, kAnchorSector)) return false;
  const uint32_t vdsSectors = anchor.atLe32(avdp::mainVds) / kSector;
  const uint32_t vdsStart = anchor.atLe32(avdp::mainVds + extent::location);
  UdfVolume v;
  bool havePartition = false, haveVolume = false;
  uint32_t fsdBlock = 0;
  for (uint32_t s = vdsStart; s < vdsStart + vdsSectors && s < img.sectors(); ++s) {
    if (!img.read(s, 1, buf)) return false;
    ByteReader r(buf, kSector);
    const uint32_t id = r.atLe16(tag::identifier);
    if (id == kTagTd) break;
    if (id == kTagPd && tagIsValid(r, kTagPd, s)) {
      v.partitionStart = r.atLe32(pd::start);
      v.partitionBlocks = r.atLe32(pd::length);
      havePartition = r.atLe16(pd::number) == 0;
    } else if (id == kTagLvd && tagIsValid(r, kTagLvd, s)) {
      haveVolume = r.atLe32(lvd::blockSize) == kSector;
      fsdBlock = r.atLe32(lvd::fileSetLocation + extent::location);
    }
  }
  if (!havePartition || !haveVolume || v.partitionStart > img.sectors() ||
      v.partitionBlocks > img.sectors() - v.partitionStart || fsdBlock >= v.partitionBlocks) {
    return false;
  }
  if (!img.read(v.partitionStart + fsdBlock, 1, buf)) return false;
  ByteReader fs(buf, kSector);
  if (!tagIsValid(fs, kTagFsd, fsdBlock)) return false;
  const uint32_t rootBlock = fs.atLe32(fsd::rootIcb + extent::location);

  std::vector<UdfDirEntry> root, video;
  if (!readUdfDirectory(img, v, rootBlock, root)) return false;
  const UdfDirEntry* audioEntry = findDirEntry(root, "AUDIO_TS", true);
  const UdfDirEntry* videoEntry = findDirEntry(root, "VIDEO_TS", true);
  std::vector<UdfDirEntry> audio;
  if (!audioEntry || !videoEntry || !readUdfDirectory(img, v, audioEntry->entryBlock, audio) ||
      !readUdfDirectory(img, v, videoEntry->entryBlock, video)) {
    return false;
  }
  for (const UdfDirEntry& e : video) {
    if (e.characteristics & fid::isParent) continue;
    UdfFileInfo info;
    if ((e.characteristics & fid::isDirectory) || !readFileEntry(img, v, e.entryBlock, info) ||
        info.type != icb::typeFile) {
      return false;
    }
    DiscImageEntry d;
    d.name = e.name;
    d.udfSize = info.size;
    for (const auto& x : info.extents) d.udfExtents.push_back({v.partitionStart + x.first, x.second});
    entries.push_back(d);
  }
  return true;
}

struct IsoRecord {
  std::string name;
  bool directory = false;
  uint32_t extent = 0, bytes = 0;
};

bool readIsoDirectory(ImageFile& img, uint32_t extent, uint32_t bytes, std::vector<IsoRecord>& out) {
  if (bytes > kMaxDirectoryBytes) return false;
  std::vector<uint8_t> data(static_cast<std::size_t>(sectorsOf(bytes)) * kSector);
  if (!img.read(extent, sectorsOf(bytes), data.data())) return false;
  std::size_t at = 0;
  while (at < bytes) {
    const uint32_t n = data[at];
    if (n == 0) {  // the rest of this sector is unused
      at = (at / kSector + 1) * kSector;
      continue;
    }
    ByteReader r(data.data() + at, data.size() - at);
    const uint32_t nameLength = r.at8(dir_record::nameLength);
    const uint8_t* name = r.span(dir_record::name, nameLength);
    if (!name || n < dir_record::name + nameLength) return false;
    IsoRecord rec;
    rec.extent = r.atLe32(dir_record::extent);
    rec.bytes = r.atLe32(dir_record::dataLength);
    rec.directory = (r.at8(dir_record::flags) & dir_record::flagDirectory) != 0;
    if (r.atBe32(dir_record::extent + 4) != rec.extent || r.atBe32(dir_record::dataLength + 4) != rec.bytes) {
      return false;
    }
    if (!(nameLength == 1 && name[0] <= 1)) {
      rec.name.assign(reinterpret_cast<const char*>(name), nameLength);
      const std::size_t semicolon = rec.name.find(';');
      if (semicolon != std::string::npos) rec.name.resize(semicolon);
      out.push_back(rec);
    }
    at += n;
  }
  return true;
}

bool readIso(ImageFile& img, std::vector<DiscImageEntry>& entries) {
  uint8_t buf[kSector];
  if (!img.read(kIsoPvdSector, 1, buf)) return false;
  ByteReader p(buf, kSector);
  if (p.at8(iso_pvd::type) != 1 || std::memcmp(buf + iso_pvd::standardId, "CD001", 5) != 0 ||
      p.atLe16(iso_pvd::blockSize) != kSector || p.atLe32(iso_pvd::volumeSpaceSize) != img.sectors()) {
    return false;
  }
  std::vector<IsoRecord> root, video, audio;
  if (!readIsoDirectory(img, p.atLe32(iso_pvd::rootRecord + dir_record::extent),
                        p.atLe32(iso_pvd::rootRecord + dir_record::dataLength), root)) {
    return false;
  }
  const IsoRecord* v = nullptr;
  const IsoRecord* a = nullptr;
  for (const IsoRecord& r : root) {
    if (r.directory && r.name == "VIDEO_TS") v = &r;
    if (r.directory && r.name == "AUDIO_TS") a = &r;
  }
  if (!v || !a || !readIsoDirectory(img, a->extent, a->bytes, audio) ||
      !readIsoDirectory(img, v->extent, v->bytes, video)) {
    return false;
  }
  for (const IsoRecord& r : video) {
    if (r.directory) return false;
    DiscImageEntry* match = nullptr;
    for (DiscImageEntry& e : entries) {
      if (e.name == r.name) match = &e;
    }
    if (!match) return false;  // known to ISO 9660 only
    match->isoSector = r.extent;
    match->isoSize = r.bytes;
  }
  return video.size() == entries.size();
}

}  // namespace

uint16_t udfCrc(const uint8_t* data, std::size_t size) {
  uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

DiscImageResult listVideoTsFiles(const std::string& folder, std::vector<DiscFile>& files, std::string& problemPath) {
  struct Found {
    DvdName key;
    DiscFile file;
  };
  std::vector<Found> found;
  const bool listed = platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    if (!e.isFile) return true;
    const std::string name = upperName(e.name);
    const DvdName key = parseDvdName(name);
    if (key.titleSet < 0) return true;
    Found f{key, DiscFile{}};
    f.file.name = name;
    f.file.sourceName = e.name;
    f.file.size = platform::fileSize(folderPath(folder, e.name));
    found.push_back(f);
    return true;
  });
  if (!listed) {
    problemPath = folder;
    return DiscImageResult::FolderUnreadable;
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.key.titleSet != b.key.titleSet) return a.key.titleSet < b.key.titleSet;
    if (a.key.rank != b.key.rank) return a.key.rank < b.key.rank;
    return a.file.sourceName < b.file.sourceName;
  });
  files.clear();
  int lastSet = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    if (i > 0 && f.key.titleSet == found[i - 1].key.titleSet && f.key.rank == found[i - 1].key.rank) {
      // The same name in two letter cases: the image can hold only one.
      problemPath = folderPath(folder, f.file.sourceName);
      return DiscImageResult::DuplicateName;
    }
    if (f.file.size < 0) {
      problemPath = folderPath(folder, f.file.sourceName);
      return DiscImageResult::ReadFailed;
    }
    files.push_back(f.file);
    lastSet = f.key.titleSet;
  }
  // Every title set from 0 to the last: its IFO and BUP, its title VOB files
  // 1..n without a gap.
  auto missing = [&](const char* fmt, int set, int number) {
    char name[16];
    std::snprintf(name, sizeof name, fmt, set, number);
    problemPath = folderPath(folder, name);
    return DiscImageResult::MissingFile;
  };
  for (int set = 0; set <= lastSet; ++set) {
    bool ifo = false, bup = false;
    int vobs = 0, lastVob = 0;
    for (const Found& f : found) {
      if (f.key.titleSet != set) continue;
      if (f.key.rank == kRankIfo) ifo = true;
      if (f.key.rank == kRankBup) bup = true;
      if (set > 0 && f.key.rank >= kRankFirstTitleVob && f.key.rank <= kRankLastTitleVob) {
        ++vobs;
        lastVob = f.key.rank - kRankMenuVob;
      }
    }
    if (set == 0) {
      if (!ifo) return missing("VIDEO_TS.IFO", 0, 0);
      if (!bup) return missing("VIDEO_TS.BUP", 0, 0);
      continue;
    }
    if (!ifo) return missing("VTS_%02d_%d.IFO", set, 0);
    if (!bup) return missing("VTS_%02d_%d.BUP", set, 0);
    if (vobs == 0) return missing("VTS_%02d_%d.VOB", set, 1);
    if (vobs != lastVob) {
      for (int n = 1; n <= lastVob; ++n) {
        bool have = false;
        for (const Found& f : found) have = have || (f.key.titleSet == set && f.key.rank == n + 1);
        if (!have) return missing("VTS_%02d_%d.VOB", set, n);
      }
    }
  }
  return DiscImageResult::Ok;
}

std::string discImageLabel(const std::string& folderName) {
  std::string label;
  bool gap = false;
  for (std::size_t i = 0; i < folderName.size(); ++i) {
    const char c = upper(folderName[i]);
    if ((c >= 'A' && c <= 'Z') || isDigit(c)) {
      if (gap && !label.empty()) label += '_';
      gap = false;
      label += c;
      continue;
    }
    gap = true;
    // A multi-byte UTF-8 character counts once.
    while (i + 1 < folderName.size() && (static_cast<uint8_t>(folderName[i + 1]) & 0xC0) == 0x80) ++i;
  }
  // The UDF volume identifier is a dstring of 32 bytes: 30 characters
  // besides its compression id and length.
  constexpr std::size_t kMaxLabel = udf_pvd::volumeIdSize - 2;
  if (label.size() > kMaxLabel) label.resize(kMaxLabel);
  while (!label.empty() && label.back() == '_') label.pop_back();
  return label.empty() ? "DVD_VIDEO" : label;
}

DiscImageResult layoutDiscImage(DiscImageLayout& L) {
  int64_t limit = L.maxExtentBytes / kSector * kSector;
  if (limit <= 0 || limit > kMaxShortAdBytes) limit = kMaxShortAdBytes;
  L.maxExtentBytes = limit;
  for (const DiscFile& f : L.files) {
    if (f.size < 0 || f.size > 0xFFFFFFFFLL) return DiscImageResult::FileTooLarge;
    if (static_cast<std::size_t>(extentCount(f.size, limit)) > fe::maxAds) return DiscImageResult::TooManyExtents;
  }
  // ISO 9660 tables: the path table holds root (10 bytes), AUDIO_TS and
  // VIDEO_TS (16 bytes each).
  L.isoPathTableBytes = static_cast<uint32_t>(pathRecordSize(1) + 2 * pathRecordSize(8));
  L.isoPathTableL = kIsoTablesSector;
  L.isoPathTableM = kIsoTablesSector + 1;
  L.isoRootDir = kIsoTablesSector + 2;
  L.isoAudioDir = kIsoTablesSector + 3;
  L.isoVideoDir = kIsoTablesSector + 4;
  L.isoVideoDirSectors = isoDirectorySectors(L.files);
  if (L.isoVideoDir + L.isoVideoDirSectors > kAnchorSector) return DiscImageResult::ImageTooLarge;

  L.partitionStart = kPartitionStart;
  L.rootEntryBlock = kRootEntryBlock;
  L.rootDirBlock = kRootDirBlock;
  L.audioEntryBlock = kAudioEntryBlock;
  L.audioDirBlock = kAudioDirBlock;
  L.videoEntryBlock = kVideoEntryBlock;
  L.videoDirBlock = kVideoDirBlock;
  L.videoDirBlocks = sectorsOf(static_cast<int64_t>(videoDirectoryBytes(L.files)));
  int64_t block = L.videoDirBlock + L.videoDirBlocks;
  for (DiscFile& f : L.files) f.entryBlock = static_cast<uint32_t>(block++);
  L.firstDataSector = static_cast<uint32_t>(L.partitionStart + block);
  for (DiscFile& f : L.files) {
    f.sectors = sectorsOf(f.size);
    f.dataSector = f.size ? static_cast<uint32_t>(L.partitionStart + block) : 0;
    block += f.sectors;
    if (L.partitionStart + block + 1 > 0xFFFFFFFFLL) return DiscImageResult::ImageTooLarge;
  }
  L.partitionBlocks = static_cast<uint32_t>(block);
  L.totalSectors = L.partitionStart + L.partitionBlocks + 1;
  return DiscImageResult::Ok;
}

DiscImageResult writeDiscImage(const DiscImageLayout& L, const std::string& folder, const std::string& imagePath,
                               const DiscImageProgress& progress, std::string& problemPath) {
  std::tm time{};
  const std::time_t t = static_cast<std::time_t>(L.recordingTime);
  gmtime_r(&t, &time);
  Context c{L, time, directoryOrder(L.files), udfVolumeName(L), u"", u""};
  const bool wideName = std::any_of(c.volumeName.begin(), c.volumeName.end(), [](char16_t ch) { return ch > 0xFF; });
  c.playerVolumeId = wideName ? std::u16string(L.label.begin(), L.label.end()) : c.volumeName;
  // UDF 2.2.2.5: the volume set identifier begins with 16 hex digits unique
  // to the volume: the recording time and a CRC of the label and the sizes.
  uint32_t mix = 0;
  for (const DiscFile& f : L.files) {
    const std::string key = f.name + std::to_string(f.size);
    mix = mix * 65599u + udfCrc(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  }
  char head[24];
  std::snprintf(head, sizeof head, "%08X%08X", static_cast<uint32_t>(L.recordingTime), mix);
  c.volumeSetId = std::u16string(head, head + 16) + c.volumeName;

  // Everything before the first file's data, laid out in memory.
  const std::size_t metaBytes = static_cast<std::size_t>(L.firstDataSector) * kSector;
  std::unique_ptr<uint8_t[]> meta(new uint8_t[metaBytes]());
  ByteWriter all(meta.get(), metaBytes);
  writeIsoVolumeDescriptors(all, c);
  writeVolumeDescriptorSequence(all, c, kMainVdsSector);
  writeVolumeDescriptorSequence(all, c, kReserveVdsSector);
  writeIntegrity(all, c);
  writeIsoDirectories(all, c);
  ByteWriter anchor = sectorWriter(all, kAnchorSector);
  writeAnchor(anchor, kAnchorSector);
  writeFileSet(all, c);
  if (all.overflow()) return DiscImageResult::ImageTooLarge;

  // Created afresh ("x": never over an existing file), so that a failure
  // removes only what this run wrote.
  platform::File out(imagePath, "wbx");
  if (!out) {
    problemPath = imagePath;
    return DiscImageResult::CannotCreate;
  }
  auto fail = [&](DiscImageResult r, const std::string& path) {
    out.close();
    platform::removeFile(imagePath);
    problemPath = path;
    return r;
  };
  int64_t done = 0;
  const int64_t total = L.totalSectors;
  if (std::fwrite(meta.get(), 1, metaBytes, out.get()) != metaBytes) {
    return fail(DiscImageResult::WriteFailed, imagePath);
  }
  done = L.firstDataSector;
  meta.reset();
  if (progress && !progress(done, total)) return fail(DiscImageResult::Cancelled, imagePath);

  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCopyChunk]);
  for (const DiscFile& f : L.files) {
    const std::string path = folderPath(folder, f.sourceName);
    const platform::File in(path, "rb");
    if (!in) return fail(DiscImageResult::ReadFailed, path);
    int64_t left = f.size;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, kCopyChunk));
      const std::size_t got = std::fread(chunk.get(), 1, n, in.get());
      if (got != n) {
        const bool error = std::ferror(in.get()) != 0;
        return fail(error ? DiscImageResult::ReadFailed : DiscImageResult::FileChanged, path);
      }
      // The last sector of a file is filled up with zeros.
      std::size_t put = n;
      if (static_cast<int64_t>(n) == left && n % kSector) {
        put = (n / kSector + 1) * kSector;
        std::memset(chunk.get() + n, 0, put - n);
      }
      if (std::fwrite(chunk.get(), 1, put, out.get()) != put) return fail(DiscImageResult::WriteFailed, imagePath);
      left -= static_cast<int64_t>(n);
      done += static_cast<int64_t>(put / kSector);
      if (progress && !progress(done, total)) return fail(DiscImageResult::Cancelled, imagePath);
    }
    if (std::fgetc(in.get()) != EOF) return fail(DiscImageResult::FileChanged, path);
  }

  uint8_t last[kSector] = {};
  ByteWriter closing(last, kSector);
  writeAnchor(closing, L.totalSectors - 1);
  if (std::fwrite(last, 1, kSector, out.get()) != kSector) return fail(DiscImageResult::WriteFailed, imagePath);
  const bool flushed = std::fflush(out.get()) == 0 && std::ferror(out.get()) == 0;
  if (!out.close() || !flushed) {
    platform::removeFile(imagePath);
    problemPath = imagePath;
    return DiscImageResult::WriteFailed;
  }
  if (progress) progress(total, total);
  return DiscImageResult::Ok;
}

DiscImageResult readDiscImage(const std::string& imagePath, std::vector<DiscImageEntry>& entries) {
  entries.clear();
  ImageFile img(imagePath);
  if (!img.isOpen() || !readUdf(img, entries) || !readIso(img, entries)) return DiscImageResult::NotReadable;
  return DiscImageResult::Ok;
}

DiscImageResult verifyDiscImage(const std::string& imagePath, const std::string& folder,
                                const DiscImageProgress& progress, std::string& problemPath) {
  std::vector<DiscImageEntry> entries;
  problemPath = imagePath;
  if (readDiscImage(imagePath, entries) != DiscImageResult::Ok) return DiscImageResult::NotReadable;
  std::vector<DiscFile> files;
  const DiscImageResult listed = listVideoTsFiles(folder, files, problemPath);
  if (listed != DiscImageResult::Ok) return listed;
  if (files.size() != entries.size()) return DiscImageResult::Mismatch;
  int64_t total = 0;
  for (const DiscFile& f : files) total += sectorsOf(f.size);

  ImageFile img(imagePath);
  std::unique_ptr<uint8_t[]> a(new uint8_t[kCopyChunk]), b(new uint8_t[kCopyChunk]);
  int64_t done = 0;
  for (const DiscFile& f : files) {
    const std::string path = folderPath(folder, f.sourceName);
    problemPath = path;
    const DiscImageEntry* e = nullptr;
    for (const DiscImageEntry& x : entries) {
      if (x.name == f.name) e = &x;
    }
    if (!e || e->udfSize != f.size || e->isoSize != f.size) return DiscImageResult::Mismatch;
    // One contiguous run: the extents follow each other from the ISO 9660 extent on.
    uint32_t next = e->isoSector;
    for (const auto& x : e->udfExtents) {
      if (x.first != next) return DiscImageResult::Mismatch;
      next += sectorsOf(x.second);
    }
    const platform::File in(path, "rb");
    if (!in) return DiscImageResult::ReadFailed;
    int64_t offset = 0;
    while (offset < f.size) {
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(f.size - offset, kCopyChunk));
      if (std::fread(a.get(), 1, n, in.get()) != n) return DiscImageResult::ReadFailed;
      if (!img.readBytes(static_cast<int64_t>(e->isoSector) * kSector + offset, b.get(), n) ||
          std::memcmp(a.get(), b.get(), n) != 0) {
        return DiscImageResult::Mismatch;
      }
      offset += static_cast<int64_t>(n);
      done += sectorsOf(static_cast<int64_t>(n));
      if (progress && !progress(done, total)) return DiscImageResult::Cancelled;
    }
  }
  problemPath.clear();
  return DiscImageResult::Ok;
}

}  // namespace smx
