// The LV2 description the build installs (dsp.ttl, after the fix-up tool), read as Turtle by a
// real RDF parser, the way a host or a strict validator reads it: it must parse, every parameter
// of the table must be described with decimal bounds around its default, and every choice must
// label the value it stands for.

#include "ParamTable.h"

#include <serd/serd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace params = hvn::params;

const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kXsd = "http://www.w3.org/2001/XMLSchema#";

struct Object
{
    // `datatype` is an empty string for objects that carry none, such as IRIs and plain literals.
    std::string value, datatype;
};

/** Every statement of a Turtle file, by subject and predicate, with prefixed names expanded. */
struct Graph
{
    // A multimap, because one subject may repeat a predicate, as a parameter does with a scale
    // point for each choice.
    std::map<std::string, std::multimap<std::string, Object>> subjects;
    SerdStatus status = SERD_SUCCESS;

    // Returns the object only if the statement occurs exactly once; none and duplicates both give
    // null, so a bound stated twice fails like a missing one. The pointer refers into the graph
    // and lives as long as it does.
    const Object* one (const std::string& subject, const std::string& predicate) const
    {
        const auto s = subjects.find (subject);
        if (s == subjects.end())
            return nullptr;
        const auto range = s->second.equal_range (predicate);
        return range.first != range.second && std::next (range.first) == range.second ? &range.first->second : nullptr;
    }

    std::vector<Object> all (const std::string& subject, const std::string& predicate) const
    {
        std::vector<Object> out;
        if (const auto s = subjects.find (subject); s != subjects.end())
            for (auto [it, end] = s->second.equal_range (predicate); it != end; ++it)
                out.push_back (it->second);
        return out;
    }
};

// Collects a parse into a graph. Serd calls the static callbacks with `this` as handle: base and
// prefix directives update the environment, which `statement` then uses to expand names. As the
// handle is a raw pointer, the object must stay in place while reading.
class Reader
{
public:
    Reader() : env (serd_env_new (nullptr))
    {
        reader = serd_reader_new (SERD_TURTLE, this, nullptr, &Reader::base, &Reader::prefix, &Reader::statement, nullptr);
    }
    ~Reader()
    {
        serd_reader_free (reader);
        serd_env_free (env);
    }

    Graph read (const char* path)
    {
        // Statements delivered before a syntax error stay in the graph, so the status must be
        // checked separately.
        graph.status = serd_reader_read_file (reader, reinterpret_cast<const uint8_t*> (path));
        return graph;
    }

private:
    std::string text (const SerdNode* node) const
    {
        if (node == nullptr || node->buf == nullptr)
            return {};
        // Expansion makes keys independent of the prefixes the file chooses: `lv2:minimum` is
        // stored as `kLv2 + "minimum"` when that prefix is bound to `kLv2`. If expansion fails,
        // the raw text is kept.
        if (node->type == SERD_CURIE || node->type == SERD_URI)
        {
            SerdNode expanded = serd_env_expand_node (env, node);
            std::string s = expanded.buf != nullptr ? reinterpret_cast<const char*> (expanded.buf) : reinterpret_cast<const char*> (node->buf);
            serd_node_free (&expanded);
            return s;
        }
        // Literals and blank node labels pass unchanged, so a blank node seen as an object can be
        // looked up again as a subject.
        return reinterpret_cast<const char*> (node->buf);
    }

    static SerdStatus base (void* handle, const SerdNode* uri)
    {
        return serd_env_set_base_uri (static_cast<Reader*> (handle)->env, uri);
    }
    static SerdStatus prefix (void* handle, const SerdNode* name, const SerdNode* uri)
    {
        return serd_env_set_prefix (static_cast<Reader*> (handle)->env, name, uri);
    }
    static SerdStatus statement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                                 const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype, const SerdNode*)
    {
        auto& self = *static_cast<Reader*> (handle);
        self.graph.subjects[self.text (subject)].emplace (self.text (predicate), Object { self.text (object), self.text (datatype) });
        return SERD_SUCCESS;
    }

    SerdEnv* env;
    SerdReader* reader;
    Graph graph;
};

const Graph& dspTtl()
{
    // Parsed once on first use and shared by the tests; `read` returns a copy, so the graph
    // outlives the temporary reader.
    static const Graph graph = Reader().read (BRIMVALE_LV2_TTL);
    return graph;
}

// In Turtle a bare `20` is an integer and `20.0` a decimal, so a bound written without its point
// is rejected here.
bool isDecimal (const Object& o)
{
    return o.datatype == kXsd + "decimal" || o.datatype == kXsd + "double";
}

TEST (Lv2Description, ParsesAsTurtle)
{
    EXPECT_EQ (dspTtl().status, SERD_SUCCESS) << serd_strerror (dspTtl().status);
    EXPECT_GT (dspTtl().subjects.size(), (size_t) params::kCount);
}

TEST (Lv2Description, EveryParameterHasDecimalBoundsAroundItsDefault)
{
    int described = 0;
    for (const auto& spec : params::table())
    {
        const std::string subject = std::string (BRIMVALE_LV2_URI) + ":" + spec.id;
        const auto* min = dspTtl().one (subject, kLv2 + "minimum");
        const auto* max = dspTtl().one (subject, kLv2 + "maximum");
        const auto* def = dspTtl().one (subject, kLv2 + "default");
        // Must be an assertion that ends the test, since the pointers are dereferenced below.
        ASSERT_TRUE (min != nullptr && max != nullptr && def != nullptr) << spec.id << " lacks a bound or a default";
        ++described;
        for (const auto* o : { min, max, def })
            EXPECT_TRUE (isDecimal (*o)) << spec.id << ": " << o->value << " is typed " << o->datatype;
        const double lo = std::stod (min->value), hi = std::stod (max->value), d = std::stod (def->value);
        EXPECT_LT (lo, hi) << spec.id;
        EXPECT_TRUE (lo <= d && d <= hi) << spec.id << ": " << lo << " <= " << d << " <= " << hi;
        // Compared as floats with a few units in the last place of tolerance, because the decimal
        // text need not reproduce the table's value exactly in double.
        EXPECT_FLOAT_EQ ((float) lo, spec.min) << spec.id;
        EXPECT_FLOAT_EQ ((float) hi, spec.max) << spec.id;
    }
    EXPECT_EQ (described, params::kCount);
}

TEST (Lv2Description, ChoiceLabelsSitAtTheirIndices)
{
    int checked = 0;
    for (const auto& spec : params::table())
    {
        if (spec.kind != params::Kind::Choice && spec.kind != params::Kind::Bool)
            continue;
        const std::string subject = std::string (BRIMVALE_LV2_URI) + ":" + spec.id;
        // Keyed by value, so the order of points in the file does not matter. Two points with the
        // same value collapse into one entry and show up in the size check.
        std::map<double, std::string> labels;
        for (const auto& point : dspTtl().all (subject, kLv2 + "scalePoint"))
        {
            // The scale point's object text is itself a subject, which holds the value and label.
            const auto* value = dspTtl().one (point.value, kRdf + "value");
            const auto* label = dspTtl().one (point.value, kRdfs + "label");
            ASSERT_TRUE (value != nullptr && label != nullptr) << spec.id;
            EXPECT_TRUE (isDecimal (*value)) << spec.id << " scale point " << value->value;
            labels[std::stod (value->value)] = label->value;
        }
        const std::vector<std::string> expected = spec.kind == params::Kind::Choice ? spec.choices
                                                                                      : std::vector<std::string> { "Off", "On" };
        ASSERT_EQ (labels.size(), expected.size()) << spec.id;
        // With the sizes equal, a shifted set still fails: values 1, 2, 3 for three choices leave
        // index 0 missing, which reads as an empty label.
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ (labels[(double) k], expected[k]) << spec.id << " choice " << k;
        ++checked;
    }
    // Keeps the test from passing without having examined a single choice or switch.
    EXPECT_GT (checked, 0);
}

} // namespace
