#pragma once
// A realistic large backup document for the benchmarks: destinations of mixed kinds,
// S3 storages (every fourth behind a proxy), tenants with a messaging configuration of a few
// hundred bytes, every second with a contact, every fiftieth with its own commander, and a
// default commander.
#include <map>
#include <memory>
#include <string>

#include "cmd/config/config.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"

namespace tes::bench {

inline tesclient::Commander MakeCommander(int i) {
  tesclient::Commander c;
  c.ID = core::UUID::New();
  c.Credentials.ProjectID = "project-" + std::to_string(i);
  c.Credentials.ClientID = "10987654321" + std::to_string(i);
  c.Credentials.ClientEmail = "bot-" + std::to_string(i) + "@project.iam.gserviceaccount.com";
  c.Credentials.PrivateKeyID = "0123456789abcdef0123456789abcdef01234567";
  c.Credentials.PrivateKey = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
                             "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n-----END PRIVATE KEY-----\n";
  c.DialogFlow.Validate();
  return c;
}

inline std::string Messaging(int i) {
  std::string n = std::to_string(i);
  return "{\"channels\":[{\"kind\":\"sms\",\"provider\":\"twilio\",\"from\":\"+1555010" + n +
         "\",\"accountSid\":\"AC0123456789abcdef0123456789abcdef\",\"enabled\":true},{\"kind\":\"whatsapp\",\"number\":\"+4479460" +
         n + "\",\"templates\":[\"welcome\",\"reminder\",\"survey\"],\"rate\":12.5}],\"defaults\":{\"language\":\"en-US\","
         "\"timeout\":300,\"greeting\":\"Hello and welcome to Acme support \\u2014 how can we help?\"},\"tenant\":\"t-" +
         n + "\"}";
}

inline cmd::Config MakeDocument(int destinations, int storages, int tenants) {
  cmd::Config c;
  c.BackupDate = core::Time::Now();
  c.Proxy = "http://proxy.internal:3128";
  for (int i = 0; i < destinations; ++i) {
    std::string n = std::to_string(i);
    switch (i % 3) {
      case 0: {
        auto s = std::make_shared<emitter::Slack>();
        s->ID = core::UUID::New().String();
        s->Topic = "alerts";
        s->URL = *core::URL::Parse("https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXX" + n);
        s->Channel = "#ops-" + n;
        c.Destinations.push_back(s);
        break;
      }
      case 1: {
        auto d = std::make_shared<emitter::Discord>();
        d->ID = core::UUID::New().String();
        d->Topic = "default";
        d->URL = *core::URL::Parse("https://discord.com/api/webhooks/123456789012345678/token-" + n);
        c.Destinations.push_back(d);
        break;
      }
      default: {
        auto p = std::make_shared<emitter::PagerDuty>();
        p->ID = core::UUID::New().String();
        p->Topic = "incidents";
        p->RoutingKey = "R0UT1NGK3Y000000000000000000" + n;
        c.Destinations.push_back(p);
        break;
      }
    }
  }
  for (int i = 0; i < storages; ++i) {
    storage::Storage s;
    s.ID = core::UUID::New();
    s.Name = "media-" + std::to_string(i);
    s.Default = i == 0;
    if (i % 4 == 0) s.Proxy = *core::URL::Parse("http://proxy.internal:3128");
    s.PurgeDelay = core::Duration::Hours(24);
    s.Provider = "s3";
    s.Config = std::map<std::string, std::string>{{"bucket", "acme-media-" + std::to_string(i)},
                                                  {"region", "eu-west-1"},
                                                  {"accessKeyId", "AKIAIOSFODNN7EXAMPLE"},
                                                  {"secretAccessKey", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}};
    c.Storages.push_back(std::move(s));
  }
  for (int i = 0; i < tenants; ++i) {
    tesclient::Tenant t;
    t.ID = core::UUID::New();
    t.Name = "tenant-" + std::to_string(i);
    t.Messaging.text = Messaging(i);
    if (i % 2 == 0) t.Contact.text = "{\"queue\":\"support\",\"hours\":[8,18]}";
    if (i % 50 == 0) t.Commander = MakeCommander(i);
    t.Authorization.Type = "basic";
    t.Authorization.Username = "svc-" + std::to_string(i);
    t.Authorization.Password = "p4ssw0rd-" + std::to_string(i);
    c.Tenants.push_back(std::move(t));
  }
  c.Commander = MakeCommander(-1);
  return c;
}

}  // namespace tes::bench
