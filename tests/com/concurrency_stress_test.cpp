// Many threads on a few shared transformers, caches and geometry objects: converting, asking
// factors, flags and names, solving geodesics and geoid separations, loading other CSIBs
// (and CSIBs that must be refused), replacing objects and attaching shared caches and
// geometry objects to other transformers, all at random for a bounded time.
//
// Each coordinate system of coordinate_system_fixtures.h answers every question differently,
// and every answer was computed once on a single thread beforehand. A transformer's loads
// are booked: a call may give the answer of any system that could have been the
// transformer's while the call ran (the one in place when it began, or one whose load
// overlapped it; for a cache or geometry object, of any transformer attached meanwhile), and
// must give exactly that answer, bit for bit. Run under ThreadSanitizer to see races and
// under AddressSanitizer to see any use of a released record.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/coordinate_geometry.h"
#include "engine/base/platform.h"
#include "tests/com/coordinate_system_fixtures.h"
#include "tests/com/transformer_fixtures.h"

namespace {

using namespace transformer_test;
using system_fixtures::kSystemCount;
using system_fixtures::systemCsib;

::testing::Environment* const gModule = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

constexpr int kThreads = 16;
constexpr auto kRunTime = std::chrono::milliseconds(2000);
constexpr int kTransformerSlots = 3;
constexpr int kCacheSlots = 6;
constexpr int kGeometrySlots = 4;

// ------------------------------------------------------------------ answers

// What one call gave: its HRESULT, result code and output values (outputs start as a
// sentinel, so an output left unwritten is part of the answer too).
struct Answer {
    HRESULT hr = E_UNEXPECTED;
    int code = -1;
    std::vector<double> values;
};

bool sameAnswer(const Answer& a, const Answer& b) {
    return a.hr == b.hr && a.code == b.code && a.values.size() == b.values.size() &&
           (a.values.empty() ||
            std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

std::string describe(const Answer& a) {
    std::ostringstream s;
    s.precision(17);
    s << "hr " << std::hex << a.hr << std::dec << " code " << a.code << " values";
    for (double v : a.values) s << ' ' << v;
    return s.str();
}

constexpr double kSentinel = -1234.5;

struct Point {
    double lat, lon, h;
};
const Point kPoints[] = {
    {46.2, 10.3, 500.0}, {41.0, 9.0, 0.0}, {50.5, 13.8, 2500.0}, {44.4, 6.1, -30.0}};
constexpr int kPointCount = 4;

double rad(double degrees) { return degrees * system_fixtures::kDeg; }

std::vector<double> wideText(BSTR b) {
    std::vector<double> v;
    if (b != nullptr) {
        for (const WCHAR* p = b; *p != 0; ++p) v.push_back(static_cast<double>(*p));
    }
    return v;
}

using TransformerProbe = std::function<Answer(ICoordinateTransformer*)>;
using GeometryProbe = std::function<Answer(ICoordinateGeometry*)>;

// One point set on a cache and asked for in one type.
struct CacheQuestion {
    CoordinateTypes from;
    double x, y, z;
    CoordinateTypes to;
};

Answer askCache(ICoordinateCache* cache, const CacheQuestion& q) {
    Answer a;
    a.values.assign(3, kSentinel);
    TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
    a.hr = cache->SetCoordinate(q.from, q.x, q.y, q.z);
    if (SUCCEEDED(a.hr)) {
        a.hr = cache->GetCoordinate(q.to, &a.values[0], &a.values[1], &a.values[2], &code);
    }
    a.code = code;
    return a;
}

std::vector<TransformerProbe> transformerProbes() {
    std::vector<TransformerProbe> probes;
    for (const Point& p : kPoints) {
        probes.push_back([p](ICoordinateTransformer* t) {
            Answer a;
            a.values.assign(3, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = t->Transform(hvrWGS84LLH, rad(p.lat), rad(p.lon), p.h, hvrOrientatedNEE,
                                &a.values[0], &a.values[1], &a.values[2], &code);
            a.code = code;
            return a;
        });
        probes.push_back([p](ICoordinateTransformer* t) {
            Answer a;
            a.values.assign(3, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = t->Transform(hvrOrientatedNEH, 5000000.0 + 1000.0 * p.lat, 400000.0 + p.lon, p.h,
                                hvrLocalLLE, &a.values[0], &a.values[1], &a.values[2], &code);
            a.code = code;
            return a;
        });
        using Factor2 =
            HRESULT (ICoordinateTransformer::*)(double, double, double*, TransformationErrorCodes*);
        using Factor3 = HRESULT (ICoordinateTransformer::*)(double, double, double, double*,
                                                            TransformationErrorCodes*);
        for (Factor2 f :
             {&ICoordinateTransformer::ScaleFactor, &ICoordinateTransformer::Convergence}) {
            probes.push_back([p, f](ICoordinateTransformer* t) {
                Answer a;
                a.values.assign(1, kSentinel);
                TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
                a.hr = (t->*f)(rad(p.lat), rad(p.lon), &a.values[0], &code);
                a.code = code;
                return a;
            });
        }
        for (Factor3 f : {&ICoordinateTransformer::CombinedFactor,
                          &ICoordinateTransformer::ElevationScaleFactor}) {
            probes.push_back([p, f](ICoordinateTransformer* t) {
                Answer a;
                a.values.assign(1, kSentinel);
                TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
                a.hr = (t->*f)(rad(p.lat), rad(p.lon), p.h, &a.values[0], &code);
                a.code = code;
                return a;
            });
        }
    }
    // Inside or outside the valid ranges of some systems but not of others.
    for (double lonDeg : {-5.0, 4.5, 18.0, 24.0}) {
        probes.push_back([lonDeg](ICoordinateTransformer* t) {
            Answer a;
            VARIANT_BOOL inside = 7;
            a.hr = t->WithinValidRange(rad(45.0), rad(lonDeg), &inside);
            a.code = inside;
            return a;
        });
    }
    using Flag = HRESULT (ICoordinateTransformer::*)(VARIANT_BOOL*);
    for (Flag f :
         {&ICoordinateTransformer::get_IsGeoidDefined, &ICoordinateTransformer::get_IsSiteDefined,
          &ICoordinateTransformer::get_IsMapProjectionDefined}) {
        probes.push_back([f](ICoordinateTransformer* t) {
            Answer a;
            VARIANT_BOOL flag = 7;
            a.hr = (t->*f)(&flag);
            a.code = flag;
            return a;
        });
    }
    using Name = HRESULT (ICoordinateTransformer::*)(BSTR*);
    for (Name f : {&ICoordinateTransformer::get_CoordinateSystemName,
                   &ICoordinateTransformer::get_GeoidName}) {
        probes.push_back([f](ICoordinateTransformer* t) {
            Answer a;
            BSTR name = nullptr;
            a.hr = (t->*f)(&name);
            a.values = wideText(name);
            SysFreeString(name);
            a.code = 0;
            return a;
        });
    }
    // The CSIB copy, as its bytes.
    probes.push_back([](ICoordinateTransformer* t) {
        Answer a;
        VARIANT v;
        VariantInit(&v);
        a.hr = t->get_CSIB(&v);
        a.code = v.vt;
        if (v.vt == (VT_ARRAY | VT_UI1)) {
            void* data = nullptr;
            const LONG count = static_cast<LONG>(v.parray->rgsabound[0].cElements);
            if (SafeArrayAccessData(v.parray, &data) == S_OK) {
                const uint8_t* bytes = static_cast<const uint8_t*>(data);
                a.values.assign(bytes, bytes + count);
                SafeArrayUnaccessData(v.parray);
            }
        }
        VariantClear(&v);
        return a;
    });
    return probes;
}

std::vector<CacheQuestion> cacheQuestions() {
    std::vector<CacheQuestion> questions;
    for (const Point& p : kPoints) {
        for (int to = hvrWGS84XYZ; to <= hvrOrientatedNEE; ++to) {
            questions.push_back(
                {hvrWGS84LLH, rad(p.lat), rad(p.lon), p.h, static_cast<CoordinateTypes>(to)});
        }
        questions.push_back(
            {hvrOrientatedNEE, 5000000.0 + 1000.0 * p.lat, 400000.0 + p.lon, p.h, hvrWGS84LLH});
        questions.push_back({hvrLocalLLE, rad(p.lat), rad(p.lon), p.h, hvrNormalizedNEH});
    }
    return questions;
}

// How a geometry object is set up; fixed for the object's life.
struct GeometrySetup {
    GeometryMethods method;
    double heightAboveEllipsoid;
};
const GeometrySetup kGeometrySetups[] = {{hvrVincenty, 0.0}, {hvrRobbins, 1000.0}};
constexpr int kGeometrySetupCount = 2;

ICoordinateGeometry3D* geometry3D(ICoordinateGeometry* g) {
    ICoordinateGeometry3D* g3 = nullptr;
    g->QueryInterface(IID_ICoordinateGeometry3D, reinterpret_cast<void**>(&g3));
    if (g3 != nullptr) g3->Release();  // the caller holds the object through g
    return g3;
}

std::vector<GeometryProbe> geometryProbes() {
    std::vector<GeometryProbe> probes;
    for (int i = 0; i < kPointCount; ++i) {
        const Point p = kPoints[i];
        const Point q = kPoints[(i + 1) % kPointCount];
        probes.push_back([p, q](ICoordinateGeometry* g) {
            Answer a;
            a.values.assign(3, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = g->InverseOnEllipsoid(rad(p.lat), rad(p.lon), rad(q.lat), rad(q.lon),
                                         &a.values[0], &a.values[1], &a.values[2], &code);
            a.code = code;
            return a;
        });
        probes.push_back([p](ICoordinateGeometry* g) {
            Answer a;
            a.values.assign(3, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = g->ForwardOnEllipsoid(rad(p.lat), rad(p.lon), 0.7, 150000.0, &a.values[0],
                                         &a.values[1], &a.values[2], &code);
            a.code = code;
            return a;
        });
        probes.push_back([p](ICoordinateGeometry* g) {
            Answer a;
            a.values.assign(1, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = g->GeoidSeparation(rad(p.lat), rad(p.lon), &a.values[0], &code);
            a.code = code;
            return a;
        });
        probes.push_back([p, q](ICoordinateGeometry* g) {
            Answer a;
            a.values.assign(5, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = geometry3D(g)->InverseOnEllipsoid(
                rad(p.lat), rad(p.lon), p.h, rad(q.lat), rad(q.lon), q.h, &a.values[0],
                &a.values[1], &a.values[2], &a.values[3], &a.values[4], &code);
            a.code = code;
            return a;
        });
        probes.push_back([p, q](ICoordinateGeometry* g) {
            Answer a;
            a.values.assign(3, kSentinel);
            TransformationErrorCodes code = static_cast<TransformationErrorCodes>(-1);
            a.hr = g->InverseOnGrid(p.lat * 1e5, p.lon * 1e5, q.lat * 1e5, q.lon * 1e5,
                                    &a.values[0], &a.values[1], &a.values[2], &code);
            a.code = code;
            return a;
        });
    }
    return probes;
}

// ------------------------------------------------------------------ bookkeeping of loads

// The systems a transformer could hold. Loads of one transformer run one after another
// under its lock, but the order in which concurrent loads take it is not seen from outside:
// while loads overlap, each of them may be the one in place, and after they are done, any
// that succeeded may be the one in place.
class LoadBook {
  public:
    explicit LoadBook(int system) : possible_(1u << system) {}

    // A window of a call: the systems possible when it began.
    struct Window {
        uint32_t systems;
        size_t started;
    };
    Window open() {
        std::lock_guard<std::mutex> hold(m_);
        uint32_t inFlight = 0;
        for (int k = 0; k < kSystemCount; ++k) {
            if (inFlight_[k] > 0) inFlight |= 1u << k;
        }
        return {possible_ | busy_ | inFlight, startedLoads_.size()};
    }
    // The window's systems, with those of every load begun since it opened.
    uint32_t close(const Window& w) {
        std::lock_guard<std::mutex> hold(m_);
        uint32_t systems = w.systems;
        for (size_t i = w.started; i < startedLoads_.size(); ++i) systems |= 1u << startedLoads_[i];
        return systems;
    }
    void loadBegins(int system) {
        std::lock_guard<std::mutex> hold(m_);
        if (loading_ == 0) busy_ = 0;
        ++loading_;
        ++inFlight_[system];
        startedLoads_.push_back(static_cast<uint8_t>(system));
    }
    void loadEnds(int system, bool loaded) {
        std::lock_guard<std::mutex> hold(m_);
        --loading_;
        --inFlight_[system];
        if (loaded) busy_ |= 1u << system;
        if (loading_ == 0 && busy_ != 0) possible_ = busy_;
    }

  private:
    std::mutex m_;
    uint32_t possible_;
    uint32_t busy_ = 0;  // systems loaded since loads began to overlap
    int loading_ = 0;
    std::array<int, kSystemCount> inFlight_{};
    std::vector<uint8_t> startedLoads_;
};

// ------------------------------------------------------------------ shared objects

struct TransformerEntry {
    ICoordinateTransformer* transformer;  // counted
    LoadBook book;
    TransformerEntry(ICoordinateTransformer* t, int system) : transformer(t), book(system) {}
    ~TransformerEntry() { transformer->Release(); }
};

// The transformers a shared cache or geometry object was attached to. Attaching another one
// happens under the entry's lock and opens a window on the new transformer there, so a call
// may have used any transformer attached from its start to its end, each with the systems it
// could hold from then on.
class Attachments {
  public:
    explicit Attachments(std::shared_ptr<TransformerEntry> owner) : owner_(std::move(owner)) {}

    struct Window {
        std::shared_ptr<TransformerEntry> owner;
        LoadBook::Window systems;
        size_t attached;
    };
    Window open() {
        std::lock_guard<std::mutex> hold(m_);
        return {owner_, owner_->book.open(), log_.size()};
    }
    uint32_t close(const Window& w) {
        uint32_t systems = w.owner->book.close(w.systems);
        std::lock_guard<std::mutex> hold(m_);
        for (size_t i = w.attached; i < log_.size(); ++i) {
            systems |= log_[i].owner->book.close(log_[i].systems);
        }
        return systems;
    }
    // Runs attach (the putref call) for t under the lock; false when it failed.
    template <class F>
    bool reattach(std::shared_ptr<TransformerEntry> t, F attach) {
        std::lock_guard<std::mutex> hold(m_);
        const LoadBook::Window w = t->book.open();
        if (attach(t->transformer) != S_OK) return false;
        log_.push_back({t, w});
        owner_ = std::move(t);
        return true;
    }

  private:
    struct Attached {
        std::shared_ptr<TransformerEntry> owner;
        LoadBook::Window systems;
    };
    std::mutex m_;
    std::shared_ptr<TransformerEntry> owner_;
    std::vector<Attached> log_;
};

struct CacheEntry {
    ICoordinateCache* cache;  // counted
    Attachments attachments;
    CacheEntry(ICoordinateCache* c, std::shared_ptr<TransformerEntry> owner)
        : cache(c), attachments(std::move(owner)) {}
    ~CacheEntry() { cache->Release(); }
};

struct GeometryEntry {
    ICoordinateGeometry* geometry;  // counted
    Attachments attachments;
    GeometryEntry(ICoordinateGeometry* g, std::shared_ptr<TransformerEntry> owner)
        : geometry(g), attachments(std::move(owner)) {}
    ~GeometryEntry() { geometry->Release(); }
};

// One shared object, replaced at random; a user takes its own hold on the current one.
template <class T>
class Slot {
  public:
    std::shared_ptr<T> get() {
        std::lock_guard<std::mutex> hold(m_);
        return p_;
    }
    void put(std::shared_ptr<T> p) {
        std::shared_ptr<T> old;
        {
            std::lock_guard<std::mutex> hold(m_);
            old.swap(p_);
            p_ = std::move(p);
        }
        // The old object goes here, or later with the last user's hold.
    }

  private:
    std::mutex m_;
    std::shared_ptr<T> p_;
};

HRESULT loadVariant(ICoordinateTransformer* t, const std::vector<uint8_t>& bytes, bool asBstr,
                    CSIBErrorCodes* code) {
    if (!asBstr) return loadBytes(t, bytes, code);
    VARIANT csib;
    VariantInit(&csib);
    csib.vt = VT_BSTR;
    csib.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<UINT>(bytes.size()));
    VARIANT errorData;
    VariantInit(&errorData);
    const HRESULT hr = t->LoadCSIB(csib, &errorData, code);
    VariantClear(&errorData);
    VariantClear(&csib);
    return hr;
}

std::shared_ptr<TransformerEntry> makeTransformer(const std::vector<std::vector<uint8_t>>& csibs,
                                                  int system) {
    ComRef<ICoordinateTransformer> t;
    newTransformer(&t);
    CSIBErrorCodes code = hvrCSIBFail;
    EXPECT_EQ(S_OK, loadBytes(t.get(), csibs[system], &code));
    ICoordinateTransformer* raw = t.get();
    raw->AddRef();
    return std::make_shared<TransformerEntry>(raw, system);
}

std::shared_ptr<CacheEntry> makeCache(std::shared_ptr<TransformerEntry> owner) {
    ComRef<ICoordinateCache> c;
    newCache(&c);
    EXPECT_EQ(S_OK, c->putref_CoordinateTransformer(owner->transformer));
    c->AddRef();
    return std::make_shared<CacheEntry>(c.get(), std::move(owner));
}

std::shared_ptr<GeometryEntry> makeGeometry(std::shared_ptr<TransformerEntry> owner,
                                            const GeometrySetup& setup) {
    ComRef<ICoordinateGeometry> g;
    EXPECT_EQ(S_OK, HALVIRAImpl::createComponentObject<HALVIRAImpl::CCoordinateGeometry>(
                        nullptr, IID_ICoordinateGeometry, g.outVoid()));
    EXPECT_EQ(S_OK, g->putref_CoordinateTransformer(owner->transformer));
    EXPECT_EQ(S_OK, g->put_GeometryMethod(setup.method));
    EXPECT_EQ(S_OK, g->put_HeightAboveEllipsoid(setup.heightAboveEllipsoid));
    g->AddRef();
    return std::make_shared<GeometryEntry>(g.get(), std::move(owner));
}

// ------------------------------------------------------------------ the run

struct Expected {
    // [probe][system]
    std::vector<std::array<Answer, kSystemCount>> transformer;
    std::vector<std::array<Answer, kSystemCount>> cache;
    // [setup][probe][system]
    std::array<std::vector<std::array<Answer, kSystemCount>>, kGeometrySetupCount> geometry;
};

class Failures {
  public:
    void add(const std::string& what) {
        ++count_;
        std::lock_guard<std::mutex> hold(m_);
        if (first_.size() < 10) first_.push_back(what);
    }
    long count() const { return count_.load(); }
    std::string report() {
        std::lock_guard<std::mutex> hold(m_);
        std::string all;
        for (const std::string& f : first_) all += f + "\n";
        return all;
    }

  private:
    std::atomic<long> count_{0};
    std::mutex m_;
    std::vector<std::string> first_;
};

// How much of a failed conversion's answer is meaningful.
enum class FailedOutputs {
    kCompared,  // written from the call's own inputs (a fresh conversion)
    kIgnored,   // a cache's entries as an earlier point left them: only hr and code count
};

// The answer must be that of one of the systems; names the systems otherwise.
void check(Failures* failures, const char* what, size_t probe, const Answer& got,
           const std::array<Answer, kSystemCount>& expected, uint32_t systems,
           FailedOutputs failedOutputs = FailedOutputs::kCompared) {
    for (int k = 0; k < kSystemCount; ++k) {
        if ((systems & (1u << k)) == 0) continue;
        if (sameAnswer(got, expected[k])) return;
        if (failedOutputs == FailedOutputs::kIgnored && expected[k].code != hvrTransformationOK &&
            got.hr == expected[k].hr && got.code == expected[k].code) {
            return;
        }
    }
    std::ostringstream s;
    s << what << " probe " << probe << " systems mask " << systems << ": got " << describe(got);
    for (int k = 0; k < kSystemCount; ++k) {
        if ((systems & (1u << k)) != 0) s << "; system " << k << " gives " << describe(expected[k]);
    }
    failures->add(s.str());
}

TEST(ConcurrencyStress, EveryAnswerIsThatOfASystemLoadedWhileTheCallRan) {
    const uint32_t allocationsBefore = vorex::liveAllocationCount();
    std::vector<std::vector<uint8_t>> csibs;
    for (int k = 0; k < kSystemCount; ++k) {
        csibs.push_back(systemCsib(k));
        ASSERT_FALSE(csibs.back().empty()) << k;
    }
    // Refused loads: the magic broken, and the first half of a CSIB.
    std::vector<std::vector<uint8_t>> refused;
    refused.push_back(csibs[2]);
    refused.back()[0] ^= 0x20;
    refused.emplace_back(csibs[2].begin(), csibs[2].begin() + csibs[2].size() / 2);

    const std::vector<TransformerProbe> tProbes = transformerProbes();
    const std::vector<CacheQuestion> cQuestions = cacheQuestions();
    const std::vector<GeometryProbe> gProbes = geometryProbes();

    // Single-threaded answers of each system.
    Expected expected;
    expected.transformer.resize(tProbes.size());
    expected.cache.resize(cQuestions.size());
    for (auto& g : expected.geometry) g.resize(gProbes.size());
    for (int k = 0; k < kSystemCount; ++k) {
        std::shared_ptr<TransformerEntry> t = makeTransformer(csibs, k);
        for (size_t i = 0; i < tProbes.size(); ++i) {
            expected.transformer[i][k] = tProbes[i](t->transformer);
        }
        std::shared_ptr<CacheEntry> c = makeCache(t);
        for (size_t i = 0; i < cQuestions.size(); ++i) {
            expected.cache[i][k] = askCache(c->cache, cQuestions[i]);
        }
        for (int s = 0; s < kGeometrySetupCount; ++s) {
            std::shared_ptr<GeometryEntry> g = makeGeometry(t, kGeometrySetups[s]);
            for (size_t i = 0; i < gProbes.size(); ++i) {
                expected.geometry[s][i][k] = gProbes[i](g->geometry);
            }
        }
    }
    // The systems are told apart by a conversion, the geoid grid works, and the geodesics
    // differ between ellipsoids.
    for (int k = 0; k < kSystemCount; ++k) {
        ASSERT_EQ(S_OK, expected.transformer[0][k].hr);
        ASSERT_EQ(hvrTransformationOK, expected.transformer[0][k].code) << k;
        for (int other = 0; other < k; ++other) {
            ASSERT_FALSE(sameAnswer(expected.transformer[0][k], expected.transformer[0][other]))
                << k << " " << other;
        }
    }
    const Answer& separation = expected.geometry[0][2][2];  // point 0 on the geoid grid
    ASSERT_EQ(hvrTransformationOK, separation.code);
    EXPECT_NEAR(-system_fixtures::geoidPlane(46.2, 10.3), separation.values[0], 1e-9);
    ASSERT_FALSE(sameAnswer(expected.geometry[0][0][0], expected.geometry[0][0][1]));

    Slot<TransformerEntry> transformers[kTransformerSlots];
    Slot<CacheEntry> caches[kCacheSlots];
    Slot<GeometryEntry> geometries[kGeometrySlots];
    for (int i = 0; i < kTransformerSlots; ++i) transformers[i].put(makeTransformer(csibs, i));
    for (int i = 0; i < kCacheSlots; ++i) {
        caches[i].put(makeCache(transformers[i % kTransformerSlots].get()));
    }
    for (int i = 0; i < kGeometrySlots; ++i) {
        geometries[i].put(makeGeometry(transformers[i % kTransformerSlots].get(),
                                       kGeometrySetups[i % kGeometrySetupCount]));
    }
    // A shared cache is asked one question only, by every thread: its cached values then
    // always belong to one conversion made since the asking thread set the point.
    auto slotQuestion = [&](int slot) { return static_cast<size_t>(slot * 7) % cQuestions.size(); };

    Failures failures;
    std::atomic<long> conversions{0}, loads{0}, refusals{0}, replacements{0}, reattachments{0},
        ownCaches{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;

    auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        while (std::chrono::steady_clock::now() < deadline) {
            const int action = pick(100);
            if (action < 25) {  // a transformer question
                std::shared_ptr<TransformerEntry> t = transformers[pick(kTransformerSlots)].get();
                const size_t probe = static_cast<size_t>(pick(static_cast<int>(tProbes.size())));
                const LoadBook::Window w = t->book.open();
                const Answer got = tProbes[probe](t->transformer);
                check(&failures, "transformer", probe, got, expected.transformer[probe],
                      t->book.close(w));
                ++conversions;
            } else if (action < 45) {  // a shared cache's own question
                const int slot = pick(kCacheSlots);
                std::shared_ptr<CacheEntry> c = caches[slot].get();
                const size_t question = slotQuestion(slot);
                const Attachments::Window w = c->attachments.open();
                const Answer got = askCache(c->cache, cQuestions[question]);
                check(&failures, "shared cache", question, got, expected.cache[question],
                      c->attachments.close(w), FailedOutputs::kIgnored);
                ++conversions;
            } else if (action <
                       55) {  // a cache of this thread, on one transformer and then another
                std::shared_ptr<TransformerEntry> first =
                    transformers[pick(kTransformerSlots)].get();
                std::shared_ptr<CacheEntry> c = makeCache(first);
                for (int round = 0; round < 2; ++round) {
                    std::shared_ptr<TransformerEntry> t =
                        round == 0 ? first : transformers[pick(kTransformerSlots)].get();
                    if (round == 1) c->cache->putref_CoordinateTransformer(t->transformer);
                    const size_t question =
                        static_cast<size_t>(pick(static_cast<int>(cQuestions.size())));
                    const LoadBook::Window w = t->book.open();
                    const Answer got = askCache(c->cache, cQuestions[question]);
                    check(&failures, "own cache", question, got, expected.cache[question],
                          t->book.close(w), FailedOutputs::kIgnored);
                    ++conversions;
                }
                ++ownCaches;
            } else if (action < 75) {  // a shared geometry object
                const int slot = pick(kGeometrySlots);
                std::shared_ptr<GeometryEntry> g = geometries[slot].get();
                const size_t probe = static_cast<size_t>(pick(static_cast<int>(gProbes.size())));
                const Attachments::Window w = g->attachments.open();
                const Answer got = gProbes[probe](g->geometry);
                check(&failures, "geometry", probe, got,
                      expected.geometry[slot % kGeometrySetupCount][probe],
                      g->attachments.close(w));
                ++conversions;
            } else if (action < 88) {  // load another system
                std::shared_ptr<TransformerEntry> t = transformers[pick(kTransformerSlots)].get();
                const int system = pick(kSystemCount);
                t->book.loadBegins(system);
                CSIBErrorCodes code = hvrCSIBFail;
                const HRESULT hr = loadVariant(t->transformer, csibs[system], pick(2) == 0, &code);
                const bool loaded = hr == S_OK && code == hvrCSIBOK;
                t->book.loadEnds(system, loaded);
                if (!loaded) failures.add("load of system " + std::to_string(system) + " failed");
                ++loads;
            } else if (action < 93) {  // a CSIB that must be refused, leaving the system in place
                std::shared_ptr<TransformerEntry> t = transformers[pick(kTransformerSlots)].get();
                CSIBErrorCodes code = hvrCSIBOK;
                const HRESULT hr =
                    loadVariant(t->transformer, refused[pick(2)], pick(2) == 0, &code);
                if (hr != E_FAIL || code == hvrCSIBOK) {
                    failures.add("a broken CSIB was not refused: hr " + std::to_string(hr));
                }
                ++refusals;
            } else {  // replace a shared object, or attach one to another transformer
                const int which = pick(5);
                if (which == 3) {
                    std::shared_ptr<CacheEntry> c = caches[pick(kCacheSlots)].get();
                    c->attachments.reattach(transformers[pick(kTransformerSlots)].get(),
                                            [&](ICoordinateTransformer* t) {
                                                return c->cache->putref_CoordinateTransformer(t);
                                            });
                    ++reattachments;
                } else if (which == 4) {
                    std::shared_ptr<GeometryEntry> g = geometries[pick(kGeometrySlots)].get();
                    g->attachments.reattach(transformers[pick(kTransformerSlots)].get(),
                                            [&](ICoordinateTransformer* t) {
                                                return g->geometry->putref_CoordinateTransformer(t);
                                            });
                    ++reattachments;
                } else if (which == 0) {
                    transformers[pick(kTransformerSlots)].put(
                        makeTransformer(csibs, pick(kSystemCount)));
                } else if (which == 1) {
                    const int slot = pick(kCacheSlots);
                    caches[slot].put(makeCache(transformers[pick(kTransformerSlots)].get()));
                } else {
                    const int slot = pick(kGeometrySlots);
                    geometries[slot].put(makeGeometry(transformers[pick(kTransformerSlots)].get(),
                                                      kGeometrySetups[slot % kGeometrySetupCount]));
                }
                if (which < 3) ++replacements;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, 1000u + static_cast<unsigned>(i));
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(0, failures.count()) << failures.report();
    EXPECT_GT(conversions.load(), 0);
    EXPECT_GT(loads.load(), 0);
    EXPECT_GT(refusals.load(), 0);
    EXPECT_GT(replacements.load(), 0);
    EXPECT_GT(reattachments.load(), 0);
    EXPECT_GT(ownCaches.load(), 0);
    RecordProperty("conversions", std::to_string(conversions.load()));
    RecordProperty("loads", std::to_string(loads.load()));

    for (auto& slot : transformers) slot.put(nullptr);
    for (auto& slot : caches) slot.put(nullptr);
    for (auto& slot : geometries) slot.put(nullptr);
    // Every record, share and CSIB copy went with its last holder.
    EXPECT_EQ(allocationsBefore, vorex::liveAllocationCount());
}

}  // namespace
