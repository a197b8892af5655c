// The pipe transport between two processes: the data-block natives through the JNI host
// against the same exchange done with raw WriteFile/ReadFile/FlushFileBuffers, on the same
// pipe in the same run. The peer is this program started again with --peer; it always works
// raw, so only our side differs between the two columns.
//
// Cases: one-way throughput of 1 MiB and 64 KiB blocks in each direction, and round trips
// of 4-byte blocks (write, the peer reads and answers, read). Each case runs kSamples times,
// native and raw interleaved; the table shows the medians and native/raw as a ratio.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jnihost/host.h"

namespace {

constexpr int kSamples = 15;

enum Op : uint32_t { kPeerReads = 1, kPeerWrites = 2, kPeerAnswers = 3, kPeerEnds = 4 };

struct Command {
  uint32_t op, count, size;
};

bool readFully(HANDLE h, void* into, DWORD count) {
  auto* p = static_cast<BYTE*>(into);
  for (DWORD got = 0, n = 0; got < count; got += n)
    if (!ReadFile(h, p + got, count - got, &n, nullptr)) return false;
  return true;
}

bool writeFully(HANDLE h, const void* from, DWORD count) {
  const auto* p = static_cast<const BYTE*>(from);
  for (DWORD put = 0, n = 0; put < count; put += n)
    if (!WriteFile(h, p + put, count - put, &n, nullptr)) return false;
  return true;
}

// One data block the raw way: length, payload, flush.
bool rawWrite(HANDLE h, const BYTE* data, uint32_t size) {
  if (!writeFully(h, &size, 4) || !writeFully(h, data, size)) return false;
  FlushFileBuffers(h);
  return true;
}

bool rawRead(HANDLE h, std::vector<BYTE>& buffer) {
  uint32_t size = 0;
  if (!readFully(h, &size, 4)) return false;
  if (buffer.size() < size) buffer.resize(size);
  return readFully(h, buffer.data(), size);
}

int peer(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 2;
  std::vector<BYTE> buffer(1 << 20, 0x5a);
  for (;;) {
    Command c{};
    if (!readFully(h, &c, sizeof c)) return 3;
    if (c.op == kPeerEnds) break;
    for (uint32_t i = 0; i < c.count; ++i) {
      bool ok = true;
      if (c.op == kPeerReads) ok = rawRead(h, buffer);
      if (c.op == kPeerWrites) ok = rawWrite(h, buffer.data(), c.size);
      if (c.op == kPeerAnswers) ok = rawRead(h, buffer) && rawWrite(h, buffer.data(), 4);
      if (!ok) return 4;
    }
  }
  CloseHandle(h);
  return 0;
}

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class Bench {
 public:
  Bench(jnihost::Library& lib, jnihost::Vm& vm, jclass cls, jlong handle)
      : vm_(vm),
        cls_(cls),
        handle_(handle),
        pipe_(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle))),
        read_(JNIHOST_NATIVE(lib, Win32CommunicationBackend, readDataBlock0)),
        write_(JNIHOST_NATIVE(lib, Win32CommunicationBackend, writeDataBlock0)) {}

  void command(Op op, uint32_t count, uint32_t size) {
    Command c{op, count, size};
    writeFully(pipe_, &c, sizeof c);
  }

  // Blocks per second for `count` blocks of `size` bytes, one way, one sample. With
  // `freshRaw`, the raw reader takes each block into a buffer allocated for it, as the
  // native must (it returns a new array per block).
  double oneWay(bool native, bool outgoing, uint32_t count, uint32_t size, bool freshRaw = false) {
    command(outgoing ? kPeerReads : kPeerWrites, count, size);
    std::vector<BYTE> data(size, 0xa5);
    jbyteArray array =
        native
            ? vm_.newByteArray(std::string_view(reinterpret_cast<const char*>(data.data()), size))
            : nullptr;
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    for (uint32_t i = 0; i < count; ++i) {
      bool ok;
      if (native && outgoing) {
        ok = vm_.call(write_, cls_, handle_, array);
      } else if (native) {
        jbyteArray got = vm_.call(read_, cls_, handle_);
        ok = got != nullptr;
        if (got) vm_.deleteLocal(got);
      } else if (outgoing) {
        ok = rawWrite(pipe_, data.data(), size);
      } else if (freshRaw) {
        std::vector<BYTE> block;
        ok = rawRead(pipe_, block);
      } else {
        ok = rawRead(pipe_, data);
      }
      if (!ok) failed_ = true;
    }
    QueryPerformanceCounter(&t1);
    if (array) vm_.deleteLocal(array);
    return count / seconds(t0, t1);
  }

  double roundTrips(bool native, uint32_t count) {
    command(kPeerAnswers, count, 4);
    std::vector<BYTE> data(4, 1);
    jbyteArray array = vm_.newByteArray(std::string_view("ping", 4));
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    for (uint32_t i = 0; i < count; ++i) {
      if (native) {
        if (!vm_.call(write_, cls_, handle_, array)) failed_ = true;
        jbyteArray got = vm_.call(read_, cls_, handle_);
        if (got)
          vm_.deleteLocal(got);
        else
          failed_ = true;
      } else {
        if (!rawWrite(pipe_, data.data(), 4) || !rawRead(pipe_, data)) failed_ = true;
      }
    }
    QueryPerformanceCounter(&t1);
    vm_.deleteLocal(array);
    return count / seconds(t0, t1);
  }

  bool failed() const { return failed_; }

 private:
  jnihost::Vm& vm_;
  jclass cls_;
  jlong handle_;
  HANDLE pipe_;
  velonar::native::Win32CommunicationBackend::readDataBlock0 read_;
  velonar::native::Win32CommunicationBackend::writeDataBlock0 write_;
  bool failed_ = false;
};

struct Row {
  const char* name;
  const char* unit;
  double scale;  // from blocks per second to the unit
  double native, raw;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--peer") return peer(argv[2]);

  jnihost::Library lib;
  if (!lib.loaded()) {
    std::printf("velonar.dll did not load\n");
    return 1;
  }
  jnihost::Vm vm;
  jnihost::declarePlatformClasses(vm);
  jclass cls = vm.findClass(VELONAR_PACKAGE_PATH "Win32CommunicationBackend");
  auto createListener = JNIHOST_NATIVE(lib, Win32CommunicationBackend, createListener0);
  auto connectNamedPipe = JNIHOST_NATIVE(lib, Win32CommunicationBackend, connectNamedPipe0);
  auto closeHandle = JNIHOST_NATIVE(lib, Win32CommunicationBackend, closeHandle0);

  const std::wstring path = L"\\\\.\\pipe\\velonar_bench_" + std::to_wstring(GetCurrentProcessId());
  jlong handle = vm.call(createListener, cls, vm.newString(std::wstring_view(path)));
  if (handle == -1) {
    std::printf("no listener\n");
    return 1;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --peer " + path;
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::printf("no peer\n");
    return 1;
  }
  CloseHandle(pi.hThread);
  if (!vm.call(connectNamedPipe, cls, handle)) {
    std::printf("peer did not connect\n");
    return 1;
  }

  Bench bench(lib, vm, cls, handle);
  Row rows[] = {
      {"write 1 MiB blocks", "MiB/s", 1.0, 0, 0},
      {"read 1 MiB blocks", "MiB/s", 1.0, 0, 0},
      {"write 64 KiB blocks", "MiB/s", 1.0 / 16, 0, 0},
      {"read 64 KiB blocks", "MiB/s", 1.0 / 16, 0, 0},
      {"round trips of 4-byte blocks", "1/s", 1.0, 0, 0},
      {"read 1 MiB, raw into new buffers", "MiB/s", 1.0, 0, 0},
  };
  constexpr int kRows = sizeof rows / sizeof rows[0];
  std::vector<double> samples[kRows][2];
  bench.roundTrips(true, 200);  // warm-up: first touches of the pipe and the host
  bench.roundTrips(false, 200);
  for (int s = 0; s < kSamples; ++s) {
    // Interleaved, and which side goes first alternates: drift hits both alike.
    for (int k = 0; k < 2; ++k) {
      const int native = (s + k) % 2;
      samples[0][native].push_back(bench.oneWay(native, true, 32, 1 << 20));
      samples[1][native].push_back(bench.oneWay(native, false, 32, 1 << 20));
      samples[2][native].push_back(bench.oneWay(native, true, 256, 1 << 16));
      samples[3][native].push_back(bench.oneWay(native, false, 256, 1 << 16));
      samples[4][native].push_back(bench.roundTrips(native, 2000));
      samples[5][native].push_back(bench.oneWay(native, false, 32, 1 << 20, true));
    }
  }
  bench.command(kPeerEnds, 0, 0);
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD peerExit = 1;
  GetExitCodeProcess(pi.hProcess, &peerExit);
  CloseHandle(pi.hProcess);
  vm.call(closeHandle, cls, handle);

  std::printf("ipc: named-pipe data blocks, medians of %d samples\n", kSamples);
  std::printf("%-30s %14s %14s %8s\n", "case", "native", "raw", "ratio");
  for (int i = 0; i < kRows; ++i) {
    rows[i].native = median(samples[i][1]) * rows[i].scale;
    rows[i].raw = median(samples[i][0]) * rows[i].scale;
    std::printf("%-30s %10.1f %-5s %8.1f %-5s %6.3f\n", rows[i].name, rows[i].native, rows[i].unit,
                rows[i].raw, rows[i].unit, rows[i].native / rows[i].raw);
  }
  // What the host's arrays cost by themselves: readDataBlock0 makes a 1 MiB array per block
  // and copies the payload into it, writeDataBlock0 copies it out (a region of 1 MiB each).
  JNIEnv* env = vm.env();
  LARGE_INTEGER t0, t1, t2;
  QueryPerformanceCounter(&t0);
  for (int i = 0; i < 32; ++i) vm.deleteLocal(env->NewByteArray(1 << 20));
  QueryPerformanceCounter(&t1);
  jbyteArray probe = env->NewByteArray(1 << 20);
  std::vector<jbyte> region(1 << 20);
  for (int i = 0; i < 32; ++i) {
    env->SetByteArrayRegion(probe, 0, 1 << 20, region.data());
    env->GetByteArrayRegion(probe, 0, 1 << 20, region.data());
  }
  QueryPerformanceCounter(&t2);
  vm.deleteLocal(probe);
  std::printf("host, per 1 MiB array: NewByteArray %.3f ms, region copied in and out %.3f ms\n",
              seconds(t0, t1) * 1000 / 32, seconds(t1, t2) * 1000 / 32);
  if (bench.failed() || peerExit != 0 || !vm.violations().empty()) {
    std::printf("ipc: FAILED (a transfer failed, the peer exited %lu, or JNI violations)\n",
                peerExit);
    return 1;
  }
  return 0;
}
