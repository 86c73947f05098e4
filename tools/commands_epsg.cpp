// vorex csib from-epsg and vorex transform --epsg.
#include "tools/commands_epsg.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <vector>

#include "definition/catalogue.h"
#include "definition/csib_codec.h"
#include "definition/definition_json.h"
#include "tools/commands_definitions.h"
#include "tools/epsg_registry.h"
#include "tools/point_io.h"
#include "tools/transformer_client.h"

namespace vorex_tool {

namespace {

// The definition of options.code as CSIB bytes; false after printing why.
bool buildCsib(const FromEpsgOptions& options, EpsgDefinition* result,
               std::vector<uint8_t>* bytes) {
    EpsgRegistry registry;
    std::string problem;
    if (!registry.open(options.registry, &problem) ||
        !registry.build(options.code, options.transformation, result, &problem)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return false;
    }
    if (!vorex_definition::encodeCsib(result->definition, bytes, &problem)) {
        std::fprintf(stderr, "vorex: %s: %s\n", result->crsCode.c_str(), problem.c_str());
        return false;
    }
    return true;
}

int listTransformations(const FromEpsgOptions& options) {
    EpsgRegistry registry;
    std::string problem;
    std::vector<EpsgTransformation> list;
    if (!registry.open(options.registry, &problem) ||
        !registry.listTransformations(options.code, &list, &problem)) {
        std::fprintf(stderr, "vorex: %s\n", problem.c_str());
        return kExitFailure;
    }
    if (list.empty()) {
        std::printf("none needed: the geographic base is WGS 84\n");
        return kExitOk;
    }
    std::printf("# code\taccuracy (m)\tname\tmethod\tarea\tmaps\n");
    for (size_t i = 0; i < list.size(); ++i) {
        const EpsgTransformation& t = list[i];
        char accuracy[32];
        if (t.accuracy >= 0.0) {
            std::snprintf(accuracy, sizeof accuracy, "%g", t.accuracy);
        } else {
            std::snprintf(accuracy, sizeof accuracy, "unknown");
        }
        std::printf("%s\t%s\t%s\t%s\t%s\t%s%s\n", t.code.empty() ? "-" : t.code.c_str(), accuracy,
                    t.name.c_str(), t.method.c_str(), t.area.c_str(),
                    t.mappable ? "yes" : ("no: " + t.problem).c_str(),
                    i == 0 ? "\t(preferred)" : "");
    }
    return kExitOk;
}

}  // namespace

int runFromEpsg(const FromEpsgOptions& options) {
    if (options.listTransformations) return listTransformations(options);
    EpsgDefinition result;
    std::vector<uint8_t> bytes;
    if (!buildCsib(options, &result, &bytes)) return kExitFailure;
    if (!options.output.empty()) {
        std::FILE* file = std::fopen(options.output.c_str(), "wb");
        const bool written =
            file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const bool closed = file && std::fclose(file) == 0;
        if (!written || !closed) {
            std::fprintf(stderr, "vorex: cannot write \"%s\"\n", options.output.c_str());
            return kExitFailure;
        }
    }
    if (!options.addName.empty()) {
        std::string problem;
        std::unique_ptr<vorex_definition::Catalogue> catalogue =
            vorex_definition::Catalogue::open(cataloguePath(options.catalogue), &problem);
        if (!catalogue || !catalogue->add(options.addName, result.definition, bytes, &problem)) {
            std::fprintf(stderr, "vorex: %s\n", problem.c_str());
            return kExitFailure;
        }
    }
    if (options.json) {
        std::fputs(vorex_definition::definitionToJson(result.definition).c_str(), stdout);
        std::fputs("\n", stdout);
    } else {
        std::fputs(describeEpsgDefinition(result).c_str(), stdout);
        std::string problem;
        if (!printDefinition(stdout, bytes, &problem)) {
            std::fprintf(stderr, "vorex: %s\n", problem.c_str());
            return kExitFailure;
        }
    }
    if (!options.addName.empty()) std::printf("added \"%s\"\n", options.addName.c_str());
    return kExitOk;
}

int runTransformEpsg(const TransformOptions& options, const FromEpsgOptions& epsg) {
    if (!options.csibPath.empty()) {
        std::fprintf(stderr, "vorex: give --epsg, --csib or --system, not two of them\n");
        return kExitUsage;
    }
    EpsgDefinition result;
    std::vector<uint8_t> bytes;
    if (!buildCsib(epsg, &result, &bytes)) return kExitFailure;
    TransformerClient client;
    std::string problem;
    if (!client.create(&problem) || !client.loadCsib(bytes.data(), bytes.size(), &problem)) {
        std::fprintf(stderr, "vorex: %s: %s\n", result.crsCode.c_str(), problem.c_str());
        return kExitFailure;
    }
    return streamTransform(client.transformer(), options);
}

EpsgCommand::EpsgCommand(CLI::App* csib, CLI::App* transform) : m_transform(transform) {
    m_fromEpsg = csib->add_subcommand(
        "from-epsg", "a coordinate system from the EPSG registry (PROJ's database)");
    m_fromEpsg->add_option("code", m_options.code, "EPSG code: EPSG:27700 or 27700")->required();
    m_fromEpsg->add_option("--datum-transformation", m_options.transformation,
                           "transformation to WGS 84 to use (EPSG:CODE; default: the "
                           "registry's preferred one)");
    m_fromEpsg->add_option("-o,--output", m_options.output, "CSIB file to write");
    CLI::Option* json =
        m_fromEpsg->add_flag("--json", m_options.json, "print the definition as JSON");
    m_fromEpsg
        ->add_option("--add", m_options.addName, "keep the system in the catalogue under NAME")
        ->excludes(json);
    m_fromEpsg->add_option("--catalogue", m_options.catalogue, "catalogue file for --add");
    m_fromEpsg->add_flag("--list-transformations", m_options.listTransformations,
                         "the transformations to WGS 84, with accuracy and area");
    m_fromEpsg->add_option("--registry", m_options.registry,
                           "the registry's database (default: PROJ's proj.db)");
    m_fromEpsg->footer(
        "Every conversion stays the component's own: the registry supplies parameters only.\n"
        "A method, parameter set or transformation without a counterpart is refused.");

    transform
        ->add_option("--epsg", m_transformEpsg.code,
                     "coordinate system by EPSG code, built from the registry (in place of "
                     "--csib)")
        ->excludes("--csib");
    transform->add_option("--datum-transformation", m_transformEpsg.transformation,
                          "with --epsg: the transformation to WGS 84 (EPSG:CODE)");
}

bool EpsgCommand::fromEpsgParsed() const { return m_fromEpsg->parsed(); }
int EpsgCommand::runFromEpsg() const { return vorex_tool::runFromEpsg(m_options); }
bool EpsgCommand::transformParsed() const {
    return m_transform->parsed() && !m_transformEpsg.code.empty();
}
int EpsgCommand::runTransform(const TransformOptions& options) const {
    return runTransformEpsg(options, m_transformEpsg);
}

}  // namespace vorex_tool
