#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/write.hpp"

namespace vorn::mcp {

// The results and notifications of the protocol, as records written through
// the same writer as every document of the program.

// The answer to ping.
struct emptyResult {
  template <class F>
  void fields(F&) {}
};

struct toolsCapability {
  bool ListChanged = false;

  template <class F>
  void fields(F& f) {
    f("listChanged", ListChanged);
  }
};

struct serverCapabilities {
  toolsCapability Tools;

  template <class F>
  void fields(F& f) {
    f("tools", Tools);
  }
};

struct implementationInfo {
  std::string Name;
  std::string Title;  // from 2025-06-18
  std::string Version;
  std::string Description;  // from 2025-11-25

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f.omitEmpty("title", Title);
    f("version", Version);
    f.omitEmpty("description", Description);
  }
};

struct initializeResult {
  std::string ProtocolVersion;
  serverCapabilities Capabilities;
  implementationInfo ServerInfo;
  std::string Instructions;

  template <class F>
  void fields(F& f) {
    f("protocolVersion", ProtocolVersion);
    f("capabilities", Capabilities);
    f("serverInfo", ServerInfo);
    f("instructions", Instructions);
  }
};

// One field of the objects of an array property.
struct fieldSchema {
  std::string Type;
  std::string Description;
  std::vector<std::string> Enum;

  template <class F>
  void fields(F& f) {
    f("type", Type);
    f("description", Description);
    f.omitEmpty("enum", Enum);
  }
};

// The objects an array property holds.
struct itemsSchema {
  std::string Type = "object";
  json::OrderedObject<fieldSchema> Properties;
  std::vector<std::string> Required;

  template <class F>
  void fields(F& f) {
    f("type", Type);
    f("properties", Properties);
    f.omitEmpty("required", Required);
  }
};

// One property of a tool's input or output schema: only the keywords every
// major model provider's function calling accepts (object, string, integer,
// boolean, array with items, enum, description, required).
struct propertySchema {
  std::string Type;
  std::string Description;
  std::vector<std::string> Enum;
  std::optional<itemsSchema> Items;

  template <class F>
  void fields(F& f) {
    f.omitEmpty("type", Type);
    f.omitEmpty("description", Description);
    f.omitEmpty("enum", Enum);
    f.omitEmpty("items", Items);
  }
};

struct objectSchema {
  std::string Type = "object";
  json::OrderedObject<propertySchema> Properties;
  std::vector<std::string> Required;

  template <class F>
  void fields(F& f) {
    f("type", Type);
    f("properties", Properties);
    f.omitEmpty("required", Required);
  }
};

struct toolAnnotations {
  std::string Title;  // before 2025-06-18, where tools had no title of their own
  bool ReadOnlyHint = false;
  std::optional<bool> DestructiveHint;
  std::optional<bool> IdempotentHint;
  bool OpenWorldHint = false;

  template <class F>
  void fields(F& f) {
    f.omitEmpty("title", Title);
    f("readOnlyHint", ReadOnlyHint);
    f.omitEmpty("destructiveHint", DestructiveHint);
    f.omitEmpty("idempotentHint", IdempotentHint);
    f("openWorldHint", OpenWorldHint);
  }
};

struct toolDefinition {
  std::string Name;
  std::string Title;
  std::string Description;
  objectSchema InputSchema;
  std::optional<objectSchema> OutputSchema;
  std::optional<toolAnnotations> Annotations;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f.omitEmpty("title", Title);
    f("description", Description);
    f("inputSchema", InputSchema);
    f.omitEmpty("outputSchema", OutputSchema);
    f.omitEmpty("annotations", Annotations);
  }
};

struct toolsListResult {
  std::vector<toolDefinition> Tools;

  template <class F>
  void fields(F& f) {
    f("tools", Tools);
  }
};

struct textContent {
  std::string Type = "text";
  std::string Text;

  template <class F>
  void fields(F& f) {
    f("type", Type);
    f("text", Text);
  }
};

// A call's result: the document as one text block, and as structured
// content where the revision knows it; a failed command's is an error.
struct callToolResult {
  std::vector<textContent> Content;
  json::RawJSON StructuredContent;
  bool IsError = false;

  template <class F>
  void fields(F& f) {
    f("content", Content);
    f.omitEmpty("structuredContent", StructuredContent);
    f.omitEmpty("isError", IsError);
  }
};

struct progressParams {
  json::RawJSON ProgressToken;
  std::int64_t Progress = 0;
  std::string Message;

  template <class F>
  void fields(F& f) {
    f("progressToken", ProgressToken);
    f("progress", Progress);
    f("message", Message);
  }
};

}  // namespace vorn::mcp
