// Upload throughput of FtpClient against the curl command line, both sending the same 200 MB file to
// the same pyftpdlib server on 127.0.0.1 in the same run. Target: at least 0.9 times curl's speed.
//   ftpupload_bench [MEGABYTES] [ROUNDS]
#include "common/net/ftpclient.h"
#include "tests/filehop/ftptestserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    filehop::test::TempFolder folder;
    filehop::test::FtpTestServer server(folder.path());
    const fs::path file = folder.path() / "upload.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>((i * 131) ^ (i >> 7));
        }
        for (long i = 0; i < megabytes; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const double size = static_cast<double>(fs::file_size(file)) / (1 << 20);

    common::net::FtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.user = "TILLGROV";
    settings.password = "secret";

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        {
            common::net::FtpClient client(settings);
            client.connect();
            const auto start = Clock::now();
            client.upload(file, "ours.bin");
            ours.push_back(size / seconds(start));
            client.disconnect();
        }
        {
            const std::string command = "curl -s --disable-epsv -T '" + file.string() +
                                        "' ftp://TILLGROV:secret@127.0.0.1:" + std::to_string(server.port()) +
                                        "/curl.bin";
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            theirs.push_back(size / seconds(start));
        }
        fs::remove(server.root() / "ours.bin");
        fs::remove(server.root() / "curl.bin");
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double ourMedian = ours[ours.size() / 2];
    const double curlMedian = theirs[theirs.size() / 2];
    const double ratio = ourMedian / curlMedian;
    std::printf("upload of %.0f MiB to pyftpdlib on 127.0.0.1, median of %d rounds\n", size, rounds);
    std::printf("  FtpClient  %8.1f MiB/s\n", ourMedian);
    std::printf("  curl -T    %8.1f MiB/s (the curl process start included)\n", curlMedian);
    std::printf("  ratio      %8.2f (target at least 0.90): %s\n", ratio, ratio >= 0.9 ? "met" : "NOT MET");
    return ratio >= 0.9 ? 0 : 1;
}
