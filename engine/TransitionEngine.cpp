#include "engine/TransitionEngine.h"

#include "base/Errors.h"
#include "engine/BranchEvolution.h"
#include "engine/RandomDeviates.h"
#include "engine/ReplicateStreams.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vantor {

namespace {

// Sites of a class share one stream per chunk, the unit the threads share.
constexpr size_t ChunkSites = 4096;
// Continuous gamma rates are grouped in bins whose largest rate is at most this
// factor above their smallest: the thinning bound of a bin wastes little.
constexpr double BinRatio = 1.25;
// Rough costs in nanoseconds, for choosing the cheaper engine per branch.
constexpr double WalkUnitCost = 30.0;    // a substitution among sites of equal weight
constexpr double WalkWeightCost = 150.0; // a substitution among weighted sites
constexpr double WalkGeneralCost = 250.0;
constexpr double CandidateCost = 50.0; // a log, two draws and a row scan: measured on JC
// Above this bound a draw per site costs less than the skips' logarithms.
constexpr double SiteDrawBound = 0.04;
constexpr double SiteDrawCost = 2.0;
constexpr double RowScanCost = 10.0;
// A branch worth this much (ns) goes to the threads; below, waking them costs more.
constexpr double ParallelCost = 200000.0;

// One spectrum of a reversible rate matrix: S = D^1/2 Q D^-1/2 = V diag(Lambda) V'.
struct TSpectrum {
    std::vector<double> Lambda; // n
    std::vector<double> V;      // n x n, V[i * n + k]
};

// Sites that share a spectrum and a rate (or, PerSite, a bin of rates).
struct TSiteClass {
    size_t Spectrum = 0;
    double Rate = 1.0; // the sites' rate multiplier; PerSite: the bin's largest
    bool PerSite = false;
    bool All = false; // every column, without a list
    std::vector<int32_t> Sites;
    std::vector<double> SiteRates; // PerSite: each listed site's multiplier
};

// xoshiro256** seeded from a 64-bit seed as TRandomStream::Xoshiro seeds it.
struct TChunkStream {
    explicit TChunkStream(uint64_t seed) {
        for (uint64_t& word : State) {
            word = SplitMix64(seed);
            seed += 0x9E3779B97F4A7C15ULL;
        }
    }
    double Uniform() { return XoshiroUniform(State); }
    // In (0, 1]: for logarithms.
    double Positive() { return 1.0 - XoshiroUniform(State); }
    uint64_t State[4];
};

uint64_t ChunkSeed(uint64_t key, size_t node, size_t gene, size_t cls, size_t chunk) {
    uint64_t h = SplitMix64(key + node);
    h = SplitMix64(h + gene);
    h = SplitMix64(h + cls);
    return SplitMix64(h + chunk);
}

} // namespace

struct TTransitionEngine::TModelData {
    bool Usable = false;
    size_t N = 0;
    std::vector<double> SqrtPi;
    std::vector<TSpectrum> Spectra;
    double WalkCost = WalkWeightCost;
    uint64_t Generation = ~uint64_t{0};
    std::vector<TSiteClass> Classes;
};

// Helper threads that take a branch's tasks with the calling thread: each Run
// hands out indices 0..count-1 until none is left and returns when every task
// is done.
class TTransitionEngine::TTaskPool {
public:
    explicit TTaskPool(int32_t helpers) {
        for (int32_t h = 0; h < helpers; ++h)
            Helpers.emplace_back([this] { Serve(); });
    }
    ~TTaskPool() {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Started.notify_all();
        for (std::thread& helper : Helpers)
            helper.join();
    }
    TTaskPool(const TTaskPool&) = delete;
    TTaskPool& operator=(const TTaskPool&) = delete;

    void Run(size_t count, const std::function<void(size_t)>& task) {
        {
            std::lock_guard lock(Mutex);
            Task = &task;
            Count = count;
            Next = 0;
            Working = Helpers.size();
            ++Round;
        }
        Started.notify_all();
        Work();
        std::unique_lock lock(Mutex);
        Finished.wait(lock, [&] { return Working == 0; });
        Task = nullptr;
        if (Error)
            std::rethrow_exception(std::exchange(Error, nullptr));
    }

private:
    void Serve() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(Mutex);
                Started.wait(lock, [&] { return Stopping || Round != seen; });
                if (Stopping)
                    return;
                seen = Round;
            }
            Work();
            {
                std::lock_guard lock(Mutex);
                --Working;
            }
            Finished.notify_one();
        }
    }

    void Work() {
        for (;;) {
            const size_t index = Next.fetch_add(1);
            if (index >= Count)
                return;
            try {
                (*Task)(index);
            } catch (...) {
                std::lock_guard lock(Mutex);
                if (!Error)
                    Error = std::current_exception();
            }
        }
    }

    std::mutex Mutex;
    std::condition_variable Started;
    std::condition_variable Finished;
    std::vector<std::thread> Helpers;
    const std::function<void(size_t)>* Task = nullptr;
    size_t Count = 0;
    std::atomic<size_t> Next{0};
    size_t Working = 0;
    uint64_t Round = 0;
    bool Stopping = false;
    std::exception_ptr Error;
};

TTransitionEngine::TTransitionEngine() = default;
TTransitionEngine::~TTransitionEngine() = default;

void TTransitionEngine::BeginReplicate(uint64_t key) {
    Key = key;
    ++Generation;
}

namespace {

// The spectrum of S, or false when S is not symmetric (Q not reversible) or not finite.
bool Decompose(const Eigen::MatrixXd& s, TSpectrum& spectrum) {
    const auto n = s.rows();
    const double scale = s.cwiseAbs().maxCoeff();
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    if ((s - s.transpose()).cwiseAbs().maxCoeff() > 1e-9 * scale)
        return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(0.5 * (s + s.transpose()));
    if (solver.info() != Eigen::Success)
        return false;
    spectrum.Lambda.resize(static_cast<size_t>(n));
    spectrum.V.resize(static_cast<size_t>(n * n));
    for (Eigen::Index k = 0; k < n; ++k) {
        // A generator's eigenvalues are 0 or negative; rounding may leave 0 a hair above.
        spectrum.Lambda[static_cast<size_t>(k)] = std::min(solver.eigenvalues()(k), 0.0);
        for (Eigen::Index i = 0; i < n; ++i)
            spectrum.V[static_cast<size_t>(i * n + k)] = solver.eigenvectors()(i, k);
    }
    return true;
}

// The symmetric form of one rate block: Q_ij for i != j given by rate(i, j).
template <typename Rate>
Eigen::MatrixXd Symmetrised(size_t n, const std::vector<double>& sqrtPi, Rate rate) {
    Eigen::MatrixXd s =
        Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (size_t i = 0; i < n; ++i) {
        double leave = 0.0;
        for (size_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const double q = rate(i, j);
            leave += q;
            s(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) =
                sqrtPi[i] * q / sqrtPi[j];
        }
        s(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = -leave;
    }
    return s;
}

// The sites of the model's alphabet grouped by the rate they evolve at.
void GroupSites(const TSubstitutionModel& model, size_t length, std::vector<TSiteClass>& classes) {
    classes.clear();
    if (!model.GammaOn) {
        TSiteClass all;
        all.All = true;
        classes.push_back(std::move(all));
        return;
    }
    const std::vector<double>& rates = model.SiteRates;
    if (model.ClassCount > 0) {
        classes.resize(static_cast<size_t>(model.ClassCount));
        for (size_t c = 0; c < classes.size(); ++c)
            classes[c].Spectrum = c;
        for (size_t k = 0; k < length; ++k) {
            const double r = rates[k];
            if (r >= 1.0 && r <= static_cast<double>(model.ClassCount))
                classes[static_cast<size_t>(r) - 1].Sites.push_back(static_cast<int32_t>(k));
        }
        return;
    }
    if (model.Scheme == TRateScheme::ContinuousGamma) {
        const double unit = RateUnit(model);
        const double logRatio = std::log(BinRatio);
        std::unordered_map<int64_t, size_t> bins;
        for (size_t k = 0; k < length; ++k) {
            const double r = rates[k] / unit;
            if (!(r > 0.0))
                continue; // invariable: no change ever
            const auto bin = static_cast<int64_t>(std::floor(std::log(r) / logRatio));
            auto [at, added] = bins.try_emplace(bin, classes.size());
            if (added) {
                TSiteClass fresh;
                fresh.PerSite = true;
                fresh.Rate = 0.0;
                classes.push_back(std::move(fresh));
            }
            TSiteClass& c = classes[at->second];
            c.Sites.push_back(static_cast<int32_t>(k));
            c.SiteRates.push_back(r);
            c.Rate = std::max(c.Rate, r);
        }
        return;
    }
    // Discrete categories: a handful of distinct rates (0: invariable, left out).
    std::vector<double> values;
    for (size_t k = 0; k < length; ++k) {
        const double r = rates[k];
        if (!(r > 0.0))
            continue;
        size_t c = 0;
        while (c < values.size() && values[c] != r)
            ++c;
        if (c == values.size()) {
            values.push_back(r);
            TSiteClass fresh;
            fresh.Rate = r / RateUnit(model);
            classes.push_back(std::move(fresh));
        }
        classes[c].Sites.push_back(static_cast<int32_t>(k));
    }
}

// The branch's transition probabilities of one spectrum at one time, rows
// made on demand.
class TBranchMatrix {
public:
    TBranchMatrix(const TSpectrum& spectrum, const std::vector<double>& sqrtPi, double tau)
        : Spectrum(spectrum), SqrtPi(sqrtPi), N(sqrtPi.size()), E(N), Rows(N * N), Ready(N, 0) {
        for (size_t k = 0; k < N; ++k)
            E[k] = std::exp(Spectrum.Lambda[k] * tau);
    }

    // 1 - min_i P_ii: the most that any site's state changes with.
    double ChangeBound() const {
        double least = 1.0;
        for (size_t i = 0; i < N; ++i) {
            double stay = 0.0;
            const double* v = Spectrum.V.data() + i * N;
            for (size_t k = 0; k < N; ++k)
                stay += v[k] * v[k] * E[k];
            least = std::min(least, stay);
        }
        return std::clamp(1.0 - least, 0.0, 1.0);
    }

    const double* Row(size_t i) {
        double* row = Rows.data() + i * N;
        if (!Ready[i]) {
            FillRow(Spectrum, SqrtPi, E.data(), i, row);
            Ready[i] = 1;
        }
        return row;
    }

    // Row i of P for the exponentials e (e_k = exp(lambda_k tau)), negatives
    // of rounding set to 0.
    static void FillRow(const TSpectrum& spectrum, const std::vector<double>& sqrtPi,
                        const double* e, size_t i, double* row) {
        const size_t n = sqrtPi.size();
        const double* vi = spectrum.V.data() + i * n;
        double a[TAlphabet::MaxSlots];
        for (size_t k = 0; k < n; ++k)
            a[k] = vi[k] * e[k];
        for (size_t j = 0; j < n; ++j) {
            const double* vj = spectrum.V.data() + j * n;
            double sum = 0.0;
            for (size_t k = 0; k < n; ++k)
                sum += a[k] * vj[k];
            row[j] = std::max(sum * sqrtPi[j] / sqrtPi[i], 0.0);
        }
    }

private:
    const TSpectrum& Spectrum;
    const std::vector<double>& SqrtPi;
    size_t N;
    std::vector<double> E;
    std::vector<double> Rows;
    std::vector<uint8_t> Ready;
};

// The state a candidate site in state i moves to (i itself: it stays), for a
// draw u uniform in [0, q), q the class's bound: j != i with P_ij / q.
size_t CandidateState(const double* row, size_t n, size_t i, double target) {
    double sum = 0.0;
    for (size_t j = 0; j < n; ++j) {
        if (j == i)
            continue;
        sum += row[j];
        if (target < sum)
            return j;
    }
    return i;
}

} // namespace

TTransitionEngine::TModelData& TTransitionEngine::DataOf(TSubstitutionModel& model) {
    std::unique_ptr<TModelData>& slot = Data[&model];
    if (slot)
        return *slot;
    slot = std::make_unique<TModelData>();
    TModelData& data = *slot;
    try {
        PrepareBranchTables(model);
    } catch (const TArithmeticError&) {
        return data; // the walk reports it with its place
    }
    const size_t n = static_cast<size_t>(model.General ? model.States : 4);
    data.N = n;
    data.SqrtPi.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double pi = model.EqFreq[i + 1];
        if (!(pi > 0.0) || !std::isfinite(pi))
            return data; // a state that is never reached: the walk copes
        data.SqrtPi[i] = std::sqrt(pi);
    }
    const size_t blocks = model.ClassCount > 0 ? static_cast<size_t>(model.ClassCount) : 1;
    data.Spectra.resize(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        Eigen::MatrixXd s;
        if (model.General) {
            const double* exchange = model.ClassCount > 0 ? model.ClassExchange.data() + b * n * n
                                                          : model.Exchange.data();
            s = Symmetrised(n, data.SqrtPi, [&](size_t i, size_t j) {
                return exchange[i * n + j] * model.EqFreq[j + 1];
            });
        } else {
            s = Symmetrised(n, data.SqrtPi, [&](size_t i, size_t j) {
                return model.LeaveRate[i + 1] * model.JumpProb[i + 1][j + 1];
            });
        }
        if (!Decompose(s, data.Spectra[b]))
            return data;
    }
    const bool unitWeights = !model.General && !model.GammaOn &&
                             (model.ModelKind == mkJC || model.ModelKind == mkK2P) &&
                             model.LeaveRate[1] == 1.0 && model.LeaveRate[2] == 1.0 &&
                             model.LeaveRate[3] == 1.0 && model.LeaveRate[4] == 1.0;
    data.WalkCost = model.General ? WalkGeneralCost : unitWeights ? WalkUnitCost : WalkWeightCost;
    data.Usable = true;
    return data;
}

bool TTransitionEngine::EvolveBranch(TSubstitutionModel& model, size_t node, size_t gene,
                                     const std::string& parent, std::string& child, double t,
                                     double walkSubstitutions, int32_t& changed) {
    if (model.DoIns || model.DoDel || !(t >= 0.0) || !std::isfinite(t))
        return false;
    TModelData& data = DataOf(model);
    if (!data.Usable || (model.GammaOn && model.SiteRates.size() != parent.size()))
        return false;
    if (data.Generation != Generation) {
        GroupSites(model, parent.size(), data.Classes);
        data.Generation = Generation;
    }
    const size_t n = data.N;
    std::vector<TBranchMatrix> matrices;
    std::vector<double> bounds;
    matrices.reserve(data.Classes.size());
    double matrixCost = 0.0;
    for (const TSiteClass& c : data.Classes) {
        matrices.emplace_back(data.Spectra[c.Spectrum], data.SqrtPi, t * c.Rate);
        const double q = matrices.back().ChangeBound();
        bounds.push_back(q);
        const double sites =
            c.All ? static_cast<double>(parent.size()) : static_cast<double>(c.Sites.size());
        const double candidates = sites * q;
        const double nn = static_cast<double>(n * n);
        const double visits = q > SiteDrawBound ? sites * SiteDrawCost + candidates * RowScanCost
                                                : candidates * CandidateCost;
        matrixCost += static_cast<double>(n) * 20.0 + nn + visits +
                      candidates * static_cast<double>(n) +
                      (c.PerSite ? candidates * (nn + 20.0 * static_cast<double>(n))
                                 : std::min(static_cast<double>(n), candidates + 1.0) * nn);
    }
    if (walkSubstitutions * data.WalkCost < matrixCost) {
        ++WalkBranches;
        return false;
    }
    ++MatrixBranches;
    child.assign(parent);
    // Every chunk of every class is a task of its own, with its own stream:
    // the same changes whichever thread does it, in whichever order.
    struct TTask {
        size_t Class;
        size_t Chunk;
    };
    std::vector<TTask> tasks;
    for (size_t ci = 0; ci < data.Classes.size(); ++ci) {
        const TSiteClass& c = data.Classes[ci];
        if (!(bounds[ci] > 1e-300))
            continue;
        const size_t sites = c.All ? parent.size() : c.Sites.size();
        for (size_t chunk = 0; chunk * ChunkSites < sites; ++chunk)
            tasks.push_back({ci, chunk});
    }
    const bool parallel = Threads > 1 && tasks.size() > 1 && matrixCost > ParallelCost;
    if (parallel) {
        // Rows are filled on demand: all of them first, so that the tasks only read.
        for (size_t ci = 0; ci < data.Classes.size(); ++ci)
            if (!data.Classes[ci].PerSite)
                for (size_t i = 0; i < n; ++i)
                    matrices[ci].Row(i);
    }
    const TAlphabet& alphabet = *model.Alphabet;
    char* text = child.data();
    std::atomic<int32_t> total{0};
    auto runTask = [&](size_t index) {
        const TTask& task = tasks[index];
        const TSiteClass& c = data.Classes[task.Class];
        const double q = bounds[task.Class];
        const TSpectrum& spectrum = data.Spectra[c.Spectrum];
        TBranchMatrix& matrix = matrices[task.Class];
        const size_t sites = c.All ? parent.size() : c.Sites.size();
        // Branches long enough (or sites fast enough): a draw per site, which
        // is a candidate when the draw falls below q and then, uniform below
        // q, picks the new state too; shorter ones skip to the candidates.
        const bool everySite = q > SiteDrawBound;
        const double logStay = everySite ? 0.0 : std::log1p(-q);
        double e[TAlphabet::MaxSlots];
        double siteRow[TAlphabet::MaxSlots];
        TChunkStream stream(ChunkSeed(Key, node, gene, task.Class, task.Chunk));
        const size_t end = std::min(sites, (task.Chunk + 1) * ChunkSites);
        size_t k = task.Chunk * ChunkSites;
        int32_t count = 0;
        for (;;) {
            double u = 0.0;
            if (!everySite) {
                const double skip = std::floor(std::log(stream.Positive()) / logStay);
                if (!(skip < static_cast<double>(end - k)))
                    break;
                k += static_cast<size_t>(skip);
                u = stream.Uniform() * q;
            } else {
                if (k >= end)
                    break;
                u = stream.Uniform();
                if (u >= q) {
                    ++k;
                    continue;
                }
            }
            const size_t column = c.All ? k : static_cast<size_t>(c.Sites[k]);
            char& byte = text[column];
            const int32_t slot = alphabet.Slot(byte);
            if (slot > 0) {
                const auto i = static_cast<size_t>(slot - 1);
                const double* row = nullptr;
                if (c.PerSite) {
                    const double tau = t * c.SiteRates[k];
                    for (size_t m = 0; m < n; ++m)
                        e[m] = std::exp(spectrum.Lambda[m] * tau);
                    TBranchMatrix::FillRow(spectrum, data.SqrtPi, e, i, siteRow);
                    row = siteRow;
                } else {
                    row = matrix.Row(i);
                }
                const size_t j = CandidateState(row, n, i, u);
                if (j != i) {
                    byte = alphabet.SlotByte(static_cast<int32_t>(j) + 1);
                    ++count;
                }
            }
            ++k;
        }
        total += count;
    };
    if (parallel) {
        if (!Pool)
            Pool = std::make_unique<TTaskPool>(Threads - 1);
        Pool->Run(tasks.size(), runTask);
    } else {
        for (size_t index = 0; index < tasks.size(); ++index)
            runTask(index);
    }
    const int32_t count = total.load();
    changed = count;
    return true;
}

} // namespace vantor
