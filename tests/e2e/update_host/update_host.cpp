// The test-only host of the whole program for the update and YouTube scenarios: the
// program as main() runs it, but asking the update server given by --update-server
// (trusted through --update-ca), talking to a stand-in for Google at --youtube-base
// (every OAuth and Data API address on it, trusted through --youtube-ca, signing in
// as the OAuth client --youtube-client) and printing every toast ("toast <kind>
// <text>", line breaks as "\n") and each drawn pass's items ("item <kind> <label> x0
// y0 x1 y1", then "pass") on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "main/program.h"

namespace {

std::string one_line(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line.push_back(c);
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    kestrava::ProgramOptions options;
    options.update_endpoint = {};
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--update-server" && i + 1 < argc) {
            options.update_endpoint.base = argv[++i];
            continue;
        }
        if (arg == "--update-ca" && i + 1 < argc) {
            options.update_endpoint.ca_file = argv[++i];
            continue;
        }
        if (arg == "--youtube-base" && i + 1 < argc) {
            const std::string base = argv[++i];
            options.youtube_service.auth_url = base + "/o/oauth2/v2/auth";
            options.youtube_service.token_url = base + "/token";
            options.youtube_service.revoke_url = base + "/revoke";
            options.youtube_service.api_base = base;
            continue;
        }
        // The OAuth client the sign-in names (a test build has none of its own).
        if (arg == "--youtube-client" && i + 1 < argc) {
            options.youtube_service.client_id = argv[++i];
            options.youtube_service.client_secret = "test-secret";
            continue;
        }
        if (arg == "--youtube-ca" && i + 1 < argc) {
            options.youtube_service.ca_file = argv[++i];
            continue;
        }
        args.push_back(arg);
    }
    options.print_toast = [](const kestrava::ToastRequest& toast) {
        std::printf("toast %s %s\n", kestrava::toast_kind_name(toast.kind),
                    one_line(toast.text).c_str());
        std::fflush(stdout);
    };
    options.print_items = [](std::span<const kestrava::LoggedItem> items) {
        for (const kestrava::LoggedItem& item : items) {
            std::printf("%s\n", kestrava::item_line(item).c_str());
        }
        std::printf("pass\n");
        std::fflush(stdout);
    };
    kestrava::run_program(args, std::move(options));
}
