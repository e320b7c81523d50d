#pragma once

// One run of rdap: the list's queries admitted in order, their answers asked
// through the paced fetcher, judged, and written in input order, with the
// progress line and the closing account. The server choice (RdapServers.cpp)
// and the output form (RdapWriters.cpp) are members of the session too, for
// they read its options and bootstrap files, but live in their own files.

#include "cli/Https.h"
#include "cli/Rdap.h"
#include "cli/RdapFetcher.h"
#include "cli/RdapInput.h"
#include "cli/RdapServers.h"
#include "cli/RdapWriters.h"
#include "cli/RecordWriter.h"
#include "cli/Report.h"
#include "cli/Whois.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Columns.h"
#include "core/rdap/Lookup.h"
#include "core/rdap/Query.h"
#include "core/rdap/Request.h"
#include "core/rdap/Store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

// One input query on its way: what was asked for it and what came back.
struct Job
{
    std::string Typed;
    Query Parsed;
    unsigned long Line = 0;  // of standard input; 0 for an argument
    std::string Invalid;     // why the line is no query
    bool Blank = false;
    ServerFound Server;
    std::string Url;
    std::optional<Got> Registry, Registrar;
    // Each answer as a single query's rules judge it.
    Judged RegistryJudged, RegistrarJudged;
    int Waiting = 0; // answers still to come
};

class Session
{
public:
    Session(const RdapOptions &options, RdapOutput &out, const Reporter &reporter)
        : FOptions(options), FOut(out), FReporter(reporter), FComplaints(options.Quiet, reporter)
    {
    }

    int RunList();
    bool UpdateBootstrap();
    // Whether a handle's tag names a registry; for the check of usage.
    bool KnownTag(const Query &query)
    {
        std::string error;
        if (const LoadedBootstrap *own = UserBootstrap(Registry::ObjectTags))
            if (FindTag(own->File, query.Tag).Kind != Found::None)
                return true;
        const LoadedBootstrap *tags = Bootstrap(Registry::ObjectTags, error);
        return tags && FindTag(tags->File, query.Tag).Kind != Found::None;
    }

private:
    Https &Client()
    {
        if (!FHttps) {
            HttpsSettings settings;
            if (FOptions.Timeout)
                settings.ConnectTimeout = settings.TotalTimeout = *FOptions.Timeout;
            settings.CaFile = FOptions.CaFile;
            settings.Resolve = FOptions.Resolve;
            FHttps = std::make_unique<Https>(settings);
        }
        return *FHttps;
    }

    // Each file is read once: a list's lines would read it again and again.
    const LoadedBootstrap *Bootstrap(Registry registry, std::string &error)
    {
        auto &slot = FBootstraps[int(registry)];
        if (!slot && !FBootstrapError[int(registry)].empty()) {
            error = FBootstrapError[int(registry)];
            return nullptr;
        }
        if (!slot) {
            slot = LoadBootstrap(registry, FOptions.BootstrapDir, ShippedDir(), CacheDir(), error);
            if (!slot)
                FBootstrapError[int(registry)] = error;
        }
        return slot ? &*slot : nullptr;
    }

    // The user's own file of the registry, read once; a broken one is named once.
    const LoadedBootstrap *UserBootstrap(Registry registry)
    {
        if (!FOptions.BootstrapDir.empty())
            return nullptr;
        auto &slot = FUserBootstraps[int(registry)];
        if (!FUserRead[int(registry)]) {
            FUserRead[int(registry)] = true;
            std::string error;
            slot = LoadUserBootstrap(registry, ConfigDir(), error);
            if (!slot && !error.empty())
                Message("your bootstrap file is not used: " + error);
        }
        return slot ? &*slot : nullptr;
    }

    void ForgetBootstraps()
    {
        for (auto &slot : FBootstraps)
            slot.reset();
        for (auto &why : FBootstrapError)
            why.clear();
    }

    Milliseconds QueryLimit() const
    {
        return FOptions.Timeout ? std::max(DefaultQueryTimeout, 2 * *FOptions.Timeout) : DefaultQueryTimeout;
    }

    void RefreshIfDue();
    ServerFound ServerFor(const Query &query);
    void Admit(Input::Line line);
    void Answered(Job &job, Got got, bool registrar);
    Outcome Emit(Job &job);
    Outcome Report(const Job &job, const Got &got, const Judged &judged, Source whose);
    Outcome NoServer(const Job &job);
    // Writes a record: its columns, server, source and error.
    using RecordOf = std::function<void(const Columns &, const std::string &, const std::string &,
                                        const std::string &)>;
    Outcome NoServerRecord(const Job &job, const RecordOf &record);
    bool MayAskWhois(const Job &job) const;
    WhoisRequest WhoisFor(const Job &job) const;
    void Progress(bool last);

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) const { FReporter.Message(Escaped(text)); }

    const RdapOptions &FOptions;
    RdapOutput &FOut;
    const Reporter &FReporter;
    Complaints FComplaints;
    std::unique_ptr<Https> FHttps;
    std::unique_ptr<RdapFetcher> FFetcher;
    std::optional<LoadedBootstrap> FBootstraps[std::size(AllRegistries)];
    std::string FBootstrapError[std::size(AllRegistries)];
    std::optional<LoadedBootstrap> FUserBootstraps[std::size(AllRegistries)];
    bool FUserRead[std::size(AllRegistries)] = {};
    bool FRefreshTried = false;
    // Jobs in input order; only the first few thousand are held.
    std::deque<std::unique_ptr<Job>> FWindow;
    std::optional<RecordWriter> FRecords;
    static constexpr size_t MaxWindow = 4096;
    unsigned long FRead = 0, FDone = 0, FFromCache = 0, FReused = 0, FFailed = 0, FLimited = 0, FNotFound = 0,
                  FBadLines = 0;
    bool FProgress = false;
    bool FShown = false; // the progress line is on the screen
    bool FJsonWritten = false; // a query's response went out as JSON
    std::chrono::steady_clock::time_point FLastProgress;
};

} // namespace cli::rdapcmd
