/*
 * Turns the free-text name of a login into a web site by means of a built-in table of aliases.
 * Names and aliases go through the same folding, so case, spaces and punctuation cannot keep them
 * apart. The folded table becomes a hash on first use and is shared from then on. A lookup tries
 * the whole name, then its first word, and last reads the name itself as a host. Folding and word
 * splitting both walk the text by grapheme cluster.
 */
#include "known_sites.hpp"

#include <QStringList>
#include <atomic>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "icu_text.hpp"
#include "site_icons.hpp"

namespace tb::app::KnownSites {
namespace {

// Aliases are folded by key() before use, so "disney" and "disney+" end up as one entry. Folding
// does not convert scripts, so Simplified and Traditional spellings each need their own alias. If
// two rows fold to the same key, the lower row wins without notice. Sites are bare hosts with no
// scheme.
constexpr Site kTable[] = {
    {"github", "github.com"},
    {"gitlab", "gitlab.com"},
    {"bitbucket", "bitbucket.org"},
    {"npm|npmjs", "npmjs.com"},
    {"pypi", "pypi.org"},
    {"docker|dockerhub|docker hub", "hub.docker.com"},
    {"vercel", "vercel.com"},
    {"netlify", "netlify.com"},
    {"cloudflare", "cloudflare.com"},
    {"heroku", "heroku.com"},
    {"digitalocean", "digitalocean.com"},
    {"linode", "linode.com"},
    {"aws|amazon web services", "aws.amazon.com"},
    {"azure", "portal.azure.com"},
    {"gcp|google cloud", "cloud.google.com"},
    {"firebase", "firebase.google.com"},
    {"supabase", "supabase.com"},
    {"fly|flyio|fly.io", "fly.io"},
    {"render", "render.com"},
    {"railway", "railway.com"},
    {"dokploy", "dokploy.com"},
    {"hetzner", "hetzner.com"},
    {"vultr", "vultr.com"},
    {"sentry", "sentry.io"},
    {"datadog", "datadoghq.com"},
    {"stripe", "stripe.com"},
    {"paddle", "paddle.com"},
    {"lemonsqueezy|lemon squeezy", "lemonsqueezy.com"},
    {"openai|chatgpt", "openai.com"},
    {"anthropic|claude", "claude.ai"},
    {"gemini", "gemini.google.com"},
    {"elevenlabs", "elevenlabs.io"},
    {"replicate", "replicate.com"},
    {"huggingface|hugging face", "huggingface.co"},
    {"jetbrains", "jetbrains.com"},
    {"apple developer", "developer.apple.com"},
    {"app store connect", "appstoreconnect.apple.com"},
    {"google play console|play console", "play.google.com"},
    {"jira|confluence|atlassian", "atlassian.com"},
    {"linear", "linear.app"},
    {"figma", "figma.com"},
    {"postman", "postman.com"},
    {"twilio", "twilio.com"},
    {"sendgrid", "sendgrid.com"},
    {"mailgun", "mailgun.com"},
    {"resend", "resend.com"},
    {"namecheap", "namecheap.com"},
    {"godaddy", "godaddy.com"},
    {"porkbun", "porkbun.com"},
    {"tailscale", "tailscale.com"},
    {"google|gmail", "google.com"},
    {"youtube", "youtube.com"},
    {"apple|icloud|apple id|appleid", "apple.com"},
    {"microsoft|outlook|hotmail|office|office365|microsoft 365", "microsoft.com"},
    {"amazon", "amazon.com"},
    {"ebay", "ebay.com"},
    {"paypal", "paypal.com"},
    {"facebook|meta", "facebook.com"},
    {"instagram", "instagram.com"},
    {"whatsapp", "whatsapp.com"},
    {"twitter|x", "x.com"},
    {"linkedin", "linkedin.com"},
    {"reddit", "reddit.com"},
    {"tiktok", "tiktok.com"},
    {"snapchat", "snapchat.com"},
    {"pinterest", "pinterest.com"},
    {"discord", "discord.com"},
    {"slack", "slack.com"},
    {"telegram", "telegram.org"},
    {"zoom", "zoom.us"},
    {"notion", "notion.so"},
    {"dropbox", "dropbox.com"},
    {"box", "box.com"},
    {"evernote", "evernote.com"},
    {"trello", "trello.com"},
    {"asana", "asana.com"},
    {"canva", "canva.com"},
    {"adobe", "adobe.com"},
    {"spotify", "spotify.com"},
    {"netflix", "netflix.com"},
    {"disney|disney+|disneyplus", "disneyplus.com"},
    {"hulu", "hulu.com"},
    {"twitch", "twitch.tv"},
    {"steam", "steampowered.com"},
    {"epic games|epic", "epicgames.com"},
    {"playstation|psn", "playstation.com"},
    {"xbox", "xbox.com"},
    {"nintendo", "nintendo.com"},
    {"airbnb", "airbnb.com"},
    {"booking|booking.com", "booking.com"},
    {"uber", "uber.com"},
    {"lyft", "lyft.com"},
    {"medium", "medium.com"},
    {"substack", "substack.com"},
    {"wordpress", "wordpress.com"},
    {"shopify", "shopify.com"},
    {"wise|transferwise", "wise.com"},
    {"revolut", "revolut.com"},
    {"coinbase", "coinbase.com"},
    {"binance", "binance.com"},
    {"yahoo", "yahoo.com"},
    {"proton|protonmail|proton mail", "proton.me"},
    {"duolingo", "duolingo.com"},
    {"quora", "quora.com"},
    {"stack overflow|stackoverflow", "stackoverflow.com"},
    {"微信|wechat|weixin", "weixin.qq.com"},
    {"qq", "qq.com"},
    {"支付宝|支付寶|alipay", "alipay.com"},
    {"淘宝|淘寶|taobao", "taobao.com"},
    {"天猫|天貓|tmall", "tmall.com"},
    {"京东|京東|jd", "jd.com"},
    {"拼多多|pinduoduo", "pinduoduo.com"},
    {"微博|weibo", "weibo.com"},
    {"知乎|zhihu", "zhihu.com"},
    {"百度|baidu", "baidu.com"},
    {"哔哩哔哩|嗶哩嗶哩|bilibili|b站", "bilibili.com"},
    {"抖音|douyin", "douyin.com"},
    {"小红书|小紅書|xiaohongshu|rednote", "xiaohongshu.com"},
    {"豆瓣|douban", "douban.com"},
    {"网易|網易|netease|163", "163.com"},
    {"阿里云|阿里雲|aliyun", "aliyun.com"},
    {"腾讯云|騰訊雲|tencent cloud", "cloud.tencent.com"},
    {"飞书|飛書|feishu|lark", "feishu.cn"},
    {"钉钉|釘釘|dingtalk", "dingtalk.com"},
    {"美团|美團|meituan", "meituan.com"},
    {"携程|攜程|ctrip|trip.com", "trip.com"},
    {"line", "line.me"},
    {"蝦皮|虾皮|shopee", "shopee.tw"},
    {"momo", "momoshop.com.tw"},
    {"pchome", "24h.pchome.com.tw"},
    {"露天|ruten", "ruten.com.tw"},
    {"dcard", "dcard.tw"},
    {"ptt", "ptt.cc"},
    {"街口|jkopay", "jkopay.com"},
};

// Atomic because builds() may read it on one thread while another is building the lookup.
std::atomic<int> buildCount{0};

// Chinese characters are letters by Unicode category, so names written in them survive. Spaces,
// punctuation, symbols and lone combining marks do not pass.
bool isLetterOrNumber(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Calls `visit(cluster, firstScalar)` for each grapheme cluster of s.
template <class Visit>
void eachCluster(const icu::UnicodeString& s, Visit visit) {
    // One iterator per thread: making one costs more than a whole lookup.
    thread_local UErrorCode status = U_ZERO_ERROR;
    // A failed creation leaves its code in status, so that thread stays on the fallback below.
    // Being inside a template, the iterator exists once per visitor type and thread; a visitor
    // must not start another walk with its own type, which would move the iterator under the
    // running loop.
    thread_local std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without the break data every scalar is its own cluster.
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
            visit(icu::UnicodeString(s, i, s.moveIndex32(i, 1) - i), s.char32At(i));
        return;
    }
    // The iterator refers to s instead of copying it, so visit must leave s unchanged until the
    // loop ends.
    it->setText(s);
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
         start = end, end = it->next())
        visit(icu::UnicodeString(s, start, end - start), s.char32At(start));
}

QHash<QString, QString> build() {
    ++buildCount;
    QHash<QString, QString> keys;
    for (const Site& entry : kTable) {
        const QString site = QString::fromUtf8(entry.site);
        // Aliases that fold alike merge: "docker|dockerhub|docker hub" yields the two keys docker
        // and dockerhub, both leading to hub.docker.com.
        for (const QString& alias : QString::fromUtf8(entry.pattern).split(u'|', Qt::SkipEmptyParts))
            keys.insert(key(alias), site);
    }
    return keys;
}

// The first run of letters, numbers and "." in the name.
QString firstWord(const QString& name) {
    icu::UnicodeString word;
    // The walk cannot be stopped early, so once the word has ended this flag makes the remaining
    // visits do nothing.
    bool done = false;
    eachCluster(to_icu(name), [&](const icu::UnicodeString& cluster, UChar32 first) {
        if (done) return;
        // Separators before the word are skipped and the first one after it ends it: "(GitHub)
        // work" gives "GitHub". The dot has to count as part of the word, or "trip.com tickets"
        // would stop at "trip", which is no alias.
        if (isLetterOrNumber(first) || first == U'.') word.append(cluster);
        else if (!word.isEmpty()) done = true;
    });
    return from_icu(word);
}

}  // namespace

std::span<const Site> table() { return kTable; }

QString key(const QString& text) {
    icu::UnicodeString lowered = to_icu(text);
    // The root locale keeps keys the same on every system. Under Turkish rules "LINKEDIN" would
    // lower to a dotless i and miss its alias.
    lowered.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    eachCluster(lowered, [&](const icu::UnicodeString& cluster, UChar32 first) {
        // The first scalar decides for the whole cluster, so a letter keeps the combining accents
        // that follow it.
        if (isLetterOrNumber(first)) kept.append(cluster);
    });
    return from_icu(kept);
}

const QHash<QString, QString>& byKey() {
    // Initialisation of a local static runs once even when several threads arrive together, and
    // the hash is constant afterwards, so callers can share the reference.
    static const QHash<QString, QString> keys = build();
    return keys;
}

// Reads 0 until something first asks for the lookup.
int builds() { return buildCount.load(); }

std::optional<QString> suggestion(const QString& name) {
    const QString whole = key(name);
    // A name without a letter or number, such as "***", has nothing to look up.
    if (whole.isEmpty()) return std::nullopt;
    const auto& keys = byKey();
    // The whole name goes first because it is more specific: "Google Cloud" folds to googlecloud
    // and gives cloud.google.com, while its first word alone would give google.com.
    if (auto it = keys.constFind(whole); it != keys.constEnd()) return *it;
    // Catches names with extra words: "GitHub (work)" folds to githubwork and misses, then
    // "GitHub" hits. A word of dots alone folds to the empty key, which no alias has, and falls
    // through.
    if (const QString word = firstWord(name); !word.isEmpty())
        if (auto it = keys.constFind(key(word)); it != keys.constEnd()) return *it;
    // A name like "github.com" misses both lookups, since githubcom is no alias, and is left to
    // this step. A result without a dot, or from a name containing a space, is not taken for a
    // site.
    const auto host = SiteIcons::host(name);
    if (host && host->contains(u'.') && SiteIcons::mayFetch(*host) && !name.contains(u' '))
        return host;
    return std::nullopt;
}

}  // namespace tb::app::KnownSites
